// The settings store: text values under text keys. Callers own their keys and
// write booleans as "1"/"0" and numbers as decimal text.
import type { QueryResult, Row, SqlValue } from '../platform/sql'
import { now_iso } from './clock'
import { get_database } from './database'

// The shared handle or a transaction: the store's own writes run in either.
interface Statements {
  execute(query: string, values?: SqlValue[]): Promise<QueryResult>
  select<T = Row>(query: string, values?: SqlValue[]): Promise<T[]>
}

export async function write_setting(target: Statements, key: string, value: string): Promise<void> {
  const now = now_iso()
  await target.execute(
    `INSERT INTO app_settings (key, value, created_at, updated_at) VALUES (?, ?, ?, ?)
     ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
    [key, value, now, now],
  )
}

export async function read_setting(source: Statements, key: string): Promise<string | null> {
  const rows = await source.select<{ value: string | null }>('SELECT value FROM app_settings WHERE key = ? LIMIT 1', [key])
  const value = rows[0]?.value
  return value === undefined || value === null ? null : value
}

export async function set_setting(key: string, value: string): Promise<void> {
  await write_setting(await get_database(), key, value)
}

// None for a missing key or a null value; an empty text stays an empty text.
export async function get_setting(key: string): Promise<string | null> {
  return read_setting(await get_database(), key)
}

// Several keys in one statement. A key without a row is left out; a null value reads as none.
export async function get_settings(keys: readonly string[]): Promise<Map<string, string | null>> {
  const db = await get_database()
  const rows = await db.select<{ key: string; value: string | null }>(
    `SELECT key, value FROM app_settings WHERE key IN (${keys.map(() => '?').join(', ')})`,
    [...keys],
  )
  return new Map(rows.map((row) => [row.key, row.value ?? null]))
}
