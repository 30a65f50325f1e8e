// The one database handle of the page, opened on first use and shared by
// every repository. A failed open keeps nothing, so the next call tries again.
import { load, type Database } from '../platform/sql'
import { SCHEMA_STATEMENTS } from './schema'

export const DATABASE_CONNECTION = 'sqlite:velmora_pos.db'

let handle: Database | null = null

export async function get_database(): Promise<Database> {
  if (handle) return handle
  const opened = await load(DATABASE_CONNECTION)
  handle = opened
  return opened
}

// Runs the schema statement by statement; the first failure ends it, leaving
// the earlier statements done and the later ones not run.
export async function init_database(): Promise<void> {
  const db = await get_database()
  for (const statement of SCHEMA_STATEMENTS) {
    await db.execute(statement, [])
  }
  console.info('SQLite database initialized')
}

// Tests start each case with no handle, as a fresh page does.
export function forget_database_handle(): void {
  handle = null
}
