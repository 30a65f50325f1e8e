// Closing the window ends the program only after every statement the SQL
// service had accepted has been written and its connection closed (it has
// 3 s for them).
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, BRIDGE_CALL, Display } from './harness'

function ended(pid: number): boolean {
  if (!existsSync(`/proc/${pid}`)) return true
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z') ?? true
  } catch {
    return true
  }
}

describe('closing the window', () => {
  let display: Display

  beforeAll(async () => {
    display = await Display.start()
  })

  afterAll(async () => {
    await display?.stop()
  })

  it('writes every statement the page had queued before the program ends', async () => {
    const rows = 3000
    const app = await App.launch(display)
    try {
      const pid = app.program_pid()
      expect(pid).toBeGreaterThan(0)
      await app.run(
        `${BRIDGE_CALL}
         const db = JSON.parse(await bridge_call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
         await bridge_call('plugin:sql|execute', { db, query: 'CREATE TABLE exit_check (n INTEGER NOT NULL)', values: [] });
         // Sent without waiting for any answer: the window closes while they are queued.
         for (let n = 0; n < args[0]; n++) {
           bridge_call('plugin:sql|execute', { db, query: 'INSERT INTO exit_check (n) VALUES (?)', values: [n] }).catch(() => {});
         }`,
        rows,
      )
      await app.close_window()
      await app.wait_until(async () => (ended(pid!) ? true : undefined), 'the program to end', 30000)

      const db = new BetterSqlite3(join(app.config_home, 'com.velmora.pos', 'velmora_pos.db'), { fileMustExist: true })
      try {
        const found = db.prepare('SELECT count(*) AS n, count(DISTINCT n) AS distinct_n, max(n) AS top FROM exit_check').get()
        expect(found).toEqual({ n: rows, distinct_n: rows, top: rows - 1 })
      } finally {
        db.close()
      }
    } finally {
      await app.close()
    }
  })
})
