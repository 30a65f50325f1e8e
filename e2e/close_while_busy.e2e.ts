// Closing the window ends the program within 5 s whatever it is doing: a
// statement without end, a terminal exchange waiting out a 10 s reply window
// on a silent port, a print waiting on a print server that never answers, a
// write waiting for another program's lock on the database (which nothing in
// the program can cut short: the process ends without it). A
// start on the same folder right after the close waits for it and opens its
// own window. And a statement without end holds the database for 30 s only:
// it is stopped, and the statements behind it are answered.
import type { ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { createServer, type Server, type Socket } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, Display, PROGRAM, remove_folder, silent_terminal } from './harness'

const ENDLESS = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c'
// The bound of a close, from the moment the window is asked to close.
const ENDS_WITHIN_MS = 5000
const LONG = 120_000

// What the program writes when it ends with a wait still running.
const ENDED_PAST_A_WAIT = 'the program ended with a wait still running past its close'

// A program that starts the test build and, once it has ended, writes its exit
// status and the time it ended (ms since the epoch) to `status`.
function recorded_program(folder: string, name: string): { binary: string; status: string } {
  const binary = join(folder, name)
  const status = join(folder, `${name}.status`)
  writeFileSync(
    binary,
    `#!/bin/sh\n'${PROGRAM}' "$@"\necho "$? $(date +%s%3N)" > '${status}.part' && mv '${status}.part' '${status}'\n`,
    { mode: 0o755 },
  )
  return { binary, status }
}

async function ending_of(app: App, status: string): Promise<{ code: string; at: number }> {
  const line = await app.wait_until(
    async () => (existsSync(status) ? readFileSync(status, 'utf8').trim() : undefined),
    `the program to end (${status})`,
    30000,
  )
  const [code, at] = line.split(' ')
  return { code, at: Number(at) }
}

// Accepts every connection, then reads nothing and answers nothing.
async function silent_server(folder: string): Promise<{ socket: string; server: Server; held: Socket[] }> {
  const socket = join(folder, 'cups.sock')
  const held: Socket[] = []
  const server = createServer({ pauseOnConnect: true }, (connection) => held.push(connection))
  await new Promise<void>((ready) => server.listen(socket, ready))
  return { socket, server, held }
}

describe('closing the window while the program waits', () => {
  let display: Display
  let terminal: ChildProcess
  let port: string
  let folder: string
  let print_server: Awaited<ReturnType<typeof silent_server>>
  const apps: App[] = []

  beforeAll(async () => {
    const pty = await silent_terminal()
    terminal = pty.child
    port = pty.port
    folder = mkdtempSync(join(tmpdir(), 'velmora-close-'))
    print_server = await silent_server(folder)
    display = await Display.start()
  })

  afterAll(async () => {
    for (const app of apps) await app.close()
    for (const connection of print_server?.held ?? []) connection.destroy()
    await new Promise<void>((done) => (print_server ? print_server.server.close(() => done()) : done()))
    await display?.stop()
    terminal?.kill()
    remove_folder(folder)
  })

  async function launch(name: string, config_home?: string): Promise<{ app: App; status: string }> {
    const program = recorded_program(folder, name)
    const app = await App.launch(display, { binary: program.binary, config_home, env: { CUPS_SERVER: print_server.socket } })
    apps.push(app)
    return { app, status: program.status }
  }

  // Starts the wait in the page, closes the window and makes a new start on the same folder at once.
  // `before` runs once the page's database is open, before the wait starts; `after` once the program has ended.
  // `cut_short` tells whether the wait itself ends early, or only the process's end ends it.
  async function close_while(
    what: string,
    name: string,
    wait: string,
    around: { cut_short: boolean; before?: (app: App) => void; after?: () => void },
  ): Promise<void> {
    const first = await launch(`${name}-first`)
    await first.app.modules_ready()
    await first.app.run(
      `const { invoke } = window.__velmora_test__;
       await invoke('plugin:sql|load', { db: 'sqlite:velmora_pos.db' });
       await invoke('plugin:sql|execute', { db: 'sqlite:velmora_pos.db', query: 'CREATE TABLE IF NOT EXISTS close_check (n)', values: [] });`,
    )
    around.before?.(first.app)
    await first.app.run(
      `const { invoke } = window.__velmora_test__;
       const db = 'sqlite:velmora_pos.db';
       ${wait}.catch(() => {});
       await new Promise((r) => setTimeout(r, 300));`,
      port,
      ENDLESS,
    )
    const closed = Date.now()
    await first.app.close_window()
    const next = launch(`${name}-next`, first.app.config_home).then((started) => ({ ...started, ms: Date.now() - closed }))

    const ended = await ending_of(first.app, first.status)
    around.after?.()
    const after_ms = ended.at - closed
    console.log(`closing during ${what}: the program ended ${after_ms} ms after the close, status ${ended.code}`)
    expect(ended.code).toBe('0')
    expect(after_ms).toBeLessThan(ENDS_WITHIN_MS)
    expect(first.app.logs.join('')).not.toMatch(/terminate called|AddressSanitizer|runtime error|Segmentation/)
    expect(first.app.logs.join('').includes(ENDED_PAST_A_WAIT)).toBe(!around.cut_short)

    // The start made at once waited for the folder instead of giving up, and runs.
    const second = await next
    await second.app.modules_ready()
    console.log(`closing during ${what}: the start made at once had its window ${second.ms} ms after the close`)
    expect(second.app.logs.join('')).not.toMatch(/does not answer/)
    await second.app.close_window()
    expect((await ending_of(second.app, second.status)).code).toBe('0')
  }

  it(
    'during a statement without end: the program ends within 5 s, and a start right after opens its window',
    async () => {
      await close_while('a statement without end', 'endless', `invoke('plugin:sql|select', { db, query: args[1], values: [] })`, {
        cut_short: true,
      })
    },
    LONG,
  )

  it(
    'during a 10 s terminal exchange on a silent port: the program ends within 5 s, and a start right after opens its window',
    async () => {
      await close_while(
        'a 10 s terminal exchange',
        'exchange',
        `invoke('terminal_write_test', { portName: args[0], baudRate: 9600, timeoutMs: 10000 })`,
        { cut_short: true },
      )
    },
    LONG,
  )

  it(
    'during a print to a print server that never answers: the program ends within 5 s, and a start right after opens its window',
    async () => {
      await close_while('a print to a silent print server', 'print', `invoke('print_raw', { printerName: 'POS-80', data: [27, 64] })`, {
        cut_short: true,
      })
    },
    LONG,
  )

  it(
    'during a write waiting for another program’s lock on the database: the program ends within 5 s, and a start right after opens its window',
    async () => {
      let other: BetterSqlite3.Database | undefined
      await close_while(
        'a write waiting for another program’s lock',
        'locked',
        `invoke('plugin:sql|execute', { db, query: 'INSERT INTO close_check (n) VALUES (1)', values: [] })`,
        {
          cut_short: false,
          before: (app) => {
            other = new BetterSqlite3(join(app.config_home, 'com.velmora.pos', 'velmora_pos.db'), { fileMustExist: true })
            other.exec('BEGIN IMMEDIATE')
          },
          after: () => {
            other?.exec('ROLLBACK')
            other?.close()
          },
        },
      )
    },
    LONG,
  )

  it(
    'a statement without end is stopped after 30 s with its text, and the statement behind it is answered then',
    async () => {
      const { app, status } = await launch('limit')
      await app.modules_ready()
      // Started in the page and looked at from here: WebDriver gives one script 30 s at most.
      await app.run(
        `const { invoke } = window.__velmora_test__;
         const db = await invoke('plugin:sql|load', { db: 'sqlite:velmora_pos.db' });
         const seen = (window.__limit_seen = {});
         const began = performance.now();
         invoke('plugin:sql|select', { db, query: args[0], values: [] }).then(
           () => { seen.endless = 'answered'; },
           (error) => { seen.endless = error instanceof Error ? error.message : String(error); seen.endless_ms = performance.now() - began; });
         await new Promise((r) => setTimeout(r, 200));
         invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] }).then(
           (rows) => { seen.later = rows; seen.later_ms = performance.now() - began; },
           (error) => { seen.later = String(error); });`,
        ENDLESS,
      )
      // Left alone until the limit has passed, then looked at; a program that ended meanwhile is told with its
      // output. WebDriver's scripts sent every 50 ms while the answers arrived once met a deallocation failure
      // in the web view's own allocator (twice in some twenty runs on a loaded machine), which nothing else does.
      await new Promise((r) => setTimeout(r, 31000))
      const seen = await app
        .wait_until(
          async () => {
            const now = await app.execute<{ endless?: string; endless_ms?: number; later?: unknown; later_ms?: number }>(
              'return window.__limit_seen',
            )
            return now.endless !== undefined && now.later !== undefined ? now : undefined
          },
          'the statement without end to be stopped',
          31000,
        )
        .catch((error: unknown) => {
          const ended = existsSync(status) ? `; the program ended: ${readFileSync(status, 'utf8').trim()}` : ''
          throw new Error(`${String(error)}${ended}; its output: ${app.logs.join('').slice(-4000)}`)
        })
      console.log(
        `a statement without end was stopped after ${(seen.endless_ms! / 1000).toFixed(2)} s; ` +
          `the statement behind it was answered ${(seen.later_ms! / 1000).toFixed(2)} s after the first was sent`,
      )
      expect(seen.endless).toBe('the statement ran longer than 30 s and was stopped')
      expect(seen.later).toEqual([{ one: 1 }])
      expect(seen.later_ms!).toBeGreaterThanOrEqual(seen.endless_ms!)
      expect(seen.endless_ms!).toBeGreaterThanOrEqual(30000)
    },
    LONG,
  )
})
