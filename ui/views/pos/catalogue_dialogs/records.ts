// Readers for what the catalogue dialogs send and get back.
import type { ApiEnvelope, Unit } from '../../../api'
import { as_record, filled_text, number_or_nan, type LooseRecord } from '../../../values/loose'

// A text field as sent: trimmed, or null when that leaves nothing.
export function trimmed_or_null(text: string): string | null {
  const trimmed = text.trim()
  return trimmed === '' ? null : trimmed
}

// An id as the forms keep it: a finite number, else none.
export function id_number(value: unknown): number | null {
  const n = number_or_nan(value)
  return Number.isFinite(n) ? n : null
}

// The record a create call answered with, or null when the answer refused or
// carries no usable record. A record without a numeric id could be neither
// compared with the list nor cached, so it counts as no record at all.
export function created_record(answer: ApiEnvelope | null | undefined): LooseRecord | null {
  if (answer?.success !== true) return null
  const record = as_record(answer.data)
  return record !== null && id_number(record.id) !== null ? record : null
}

export function refusal_text(answer: ApiEnvelope | null | undefined, fallback: string): string {
  return filled_text(answer?.message) ?? fallback
}

// A unit's label in the choice list: its name, else its code, else `name`.
export function unit_label(unit: Unit): string {
  return filled_text(unit.unit_name) ?? filled_text(unit.unit_code) ?? filled_text(unit.name) ?? ''
}
