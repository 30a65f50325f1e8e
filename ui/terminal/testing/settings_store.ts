// Test fixture: the settings store on a real SQLite file, with what the
// device settings' tests look at (the stored rows, the statements in flight
// at once) and real database failures on demand.
import { set_sql_driver, type SqlDriver } from '../../platform/sql'
import { open_test_ledger, type TestLedger } from '../../sync/testing/ledger_fixture'

export const REFUSED_WRITE = 'database or disk is full'

export interface SettingsStore {
  ledger: TestLedger
  // Every stored row, key to value.
  stored(): Record<string, string | null>
  store(values: Record<string, string>): void
  // The most statements that were running at once since the last reset.
  most_in_flight(): number
  // The statements sent since the last reset.
  statements(): number
  // Waits for the statements still held: a call whose Promise.all failed
  // early leaves its other statements running after it returned.
  settled(): Promise<void>
  // Every later write fails with REFUSED_WRITE.
  refuse_writes(): void
  // Every later read and write fails with SQLite's "no such table" text.
  hide_table(): void
  // Empties the store and undoes the two failures above.
  reset(): void
  close(): void
}

// Holds each statement for a turn of the event loop, so statements started together overlap.
function counting(inner: SqlDriver, seen: { now: number; most: number; sent: number }): SqlDriver {
  const held =
    <A extends unknown[], R>(work: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      seen.now++
      seen.sent++
      seen.most = Math.max(seen.most, seen.now)
      await new Promise((resolve) => setTimeout(resolve, 0))
      seen.now--
      return work(...args)
    }
  return { ...inner, select: held(inner.select), execute: held(inner.execute) }
}

export async function open_settings_store(): Promise<SettingsStore> {
  const ledger = await open_test_ledger()
  const seen = { now: 0, most: 0, sent: 0 }
  set_sql_driver(counting(ledger.driver, seen))
  const db = () => ledger.raw()
  return {
    ledger,
    stored: () =>
      Object.fromEntries(
        (db().prepare('SELECT key, value FROM app_settings ORDER BY key').all() as { key: string; value: string | null }[]).map(
          (row) => [row.key, row.value],
        ),
      ),
    store: (values) => {
      const insert = db().prepare(
        `INSERT INTO app_settings (key, value, created_at, updated_at) VALUES (?, ?, '', '')
         ON CONFLICT(key) DO UPDATE SET value = excluded.value`,
      )
      for (const [key, value] of Object.entries(values)) insert.run(key, value)
    },
    most_in_flight: () => seen.most,
    statements: () => seen.sent,
    settled: async () => {
      while (seen.now > 0) await new Promise((resolve) => setTimeout(resolve, 0))
    },
    refuse_writes: () => {
      for (const event of ['INSERT', 'UPDATE']) {
        db().exec(
          `CREATE TRIGGER refuse_settings_${event} BEFORE ${event} ON app_settings BEGIN SELECT RAISE(ABORT, '${REFUSED_WRITE}'); END`,
        )
      }
    },
    hide_table: () => void db().exec('ALTER TABLE app_settings RENAME TO app_settings_hidden'),
    reset: () => {
      const hidden = db().prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'app_settings_hidden'").get()
      if (hidden) db().exec('ALTER TABLE app_settings_hidden RENAME TO app_settings')
      db().exec('DROP TRIGGER IF EXISTS refuse_settings_INSERT; DROP TRIGGER IF EXISTS refuse_settings_UPDATE')
      db().exec('DELETE FROM app_settings')
      seen.most = 0
      seen.sent = 0
    },
    close: () => ledger.close(),
  }
}
