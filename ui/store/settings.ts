// The settings store: text values under text keys. Callers own their keys and
// write booleans as "1"/"0" and numbers as decimal text.
import { now_iso } from './clock'
import { get_database } from './database'

export async function set_setting(key: string, value: string): Promise<void> {
  const db = await get_database()
  const now = now_iso()
  await db.execute(
    `INSERT INTO app_settings (key, value, created_at, updated_at) VALUES (?, ?, ?, ?)
     ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
    [key, value, now, now],
  )
}

// None for a missing key or a null value; an empty text stays an empty text.
export async function get_setting(key: string): Promise<string | null> {
  const db = await get_database()
  const rows = await db.select<{ value: string | null }>('SELECT value FROM app_settings WHERE key = ? LIMIT 1', [key])
  const value = rows[0]?.value
  return value === undefined || value === null ? null : value
}
