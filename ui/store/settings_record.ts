// A record kept in the settings store under one key per field (the printer's
// and the terminal's settings). It is read in one statement and each field
// by its read rule; it is written as one upsert per key, started together,
// each standing alone: a failed one fails the call, the others may stand.
import { get_settings, set_setting } from './settings'

export interface SettingsRecord<Read, Written = Read> {
  // The stored key of each field.
  keys: { readonly [F in keyof Read]: string }
  // The record from the stored texts; a key without a row (or a null value) is null.
  read(stored: { [F in keyof Read]: string | null }): Read
  // The text each field is stored as.
  stored_form(record: Written): { [F in keyof Read]: string }
}

export async function load_settings_record<Read, Written>(record: SettingsRecord<Read, Written>): Promise<Read> {
  const fields = Object.keys(record.keys) as Array<keyof Read>
  const found = await get_settings(fields.map((field) => record.keys[field]))
  const stored = Object.fromEntries(fields.map((field) => [field, found.get(record.keys[field]) ?? null]))
  return record.read(stored as { [F in keyof Read]: string | null })
}

export async function save_settings_record<Read, Written>(record: SettingsRecord<Read, Written>, value: Written): Promise<void> {
  const texts = record.stored_form(value)
  const fields = Object.keys(record.keys) as Array<keyof Read>
  await Promise.all(fields.map((field) => set_setting(record.keys[field], texts[field])))
}
