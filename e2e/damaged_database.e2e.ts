// A local database that cannot be opened, in the real program: the window says
// so (what happened, that the unsent sales stay in the file, the file's folder)
// and offers to try again, and nothing in the folder changes: no byte, no mode,
// no new file, neither at the start nor at a retry.
import { createHash } from 'node:crypto'
import {
  closeSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  truncateSync,
  writeFileSync,
  writeSync,
} from 'node:fs'
import { spawnSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { SCHEMA_STATEMENTS } from '../ui/store/schema'
import { App, Display } from './harness'
import { laid_out } from './laid_out'

const TITLE = 'تعذر فتح البيانات المحلية'
const KEPT = 'المبيعات التي لم تُرسل بعد محفوظة في الملف كما هو'
const RETRY = 'إعادة المحاولة'
const STILL = 'ما زال تعذر فتح البيانات المحلية.'
const PAGE = 4096
const PENDING = 300

// A ledger as the program keeps it, with sales that were never sent, closed cleanly.
function write_ledger(folder: string): string {
  mkdirSync(folder, { recursive: true, mode: 0o755 })
  const file = join(folder, 'velmora_pos.db')
  const db = new BetterSqlite3(file)
  try {
    db.pragma('journal_mode = WAL')
    for (const statement of SCHEMA_STATEMENTS) db.exec(statement)
    const sale = db.prepare(
      `INSERT INTO sales (id, tenant_id, domain, warehouse_id, payload, sync_status, created_at, updated_at)
       VALUES (?, '1', 'demo.velmora.test', 1, ?, 'pending', ?, ?)`,
    )
    const queued = db.prepare(
      `INSERT INTO sync_queue (entity_type, entity_id, operation, payload, created_at, updated_at)
       VALUES ('sale', ?, 'create', ?, ?, ?)`,
    )
    db.transaction(() => {
      for (let i = 0; i < PENDING; i++) {
        const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`
        const payload = JSON.stringify({ local_sale_id: id, product_id: [5], qty: [1], payment_note: 'x'.repeat(400) })
        const at = new Date(Date.UTC(2026, 0, 1, 9, 0, i)).toISOString()
        sale.run(id, payload, at, at)
        queued.run(id, payload, at, at)
      }
    })()
  } finally {
    db.close()
  }
  return file
}

// The same bytes on every run: a small xorshift generator.
function noise(size: number, seed: number): Buffer {
  const bytes = Buffer.alloc(size)
  let x = seed >>> 0 || 1
  for (let i = 0; i < size; i++) {
    x ^= x << 13
    x ^= x >>> 17
    x ^= x << 5
    bytes[i] = x & 0xff
  }
  return bytes
}

function overwrite(file: string, offset: number, bytes: Buffer): void {
  const fd = openSync(file, 'r+')
  try {
    writeSync(fd, bytes, 0, bytes.length, offset)
  } finally {
    closeSync(fd)
  }
}

// Every entry of the folder (and the folder itself): kind, mode, size and a hash of its bytes.
// The program's own start guard (its lock file and hand-over socket) is not
// the ledger's: it comes and goes with the program.
const START_GUARD = new Set(['./instance.lock', './instance.sock'])

function folder_state(folder: string): string[] {
  const describe_entry = (path: string, name: string): string[] => {
    const info = lstatSync(path)
    const kind = info.isDirectory() ? 'folder' : info.isFile() ? 'file' : 'other'
    const line = `${name} ${kind} ${(info.mode & 0o7777).toString(8)} ${info.size}`
    if (info.isFile()) return [`${line} ${createHash('sha256').update(readFileSync(path)).digest('hex')}`]
    if (!info.isDirectory()) return [line]
    return [
      line,
      ...readdirSync(path)
        .sort()
        .filter((entry) => !START_GUARD.has(`${name}/${entry}`))
        .flatMap((entry) => describe_entry(join(path, entry), `${name}/${entry}`)),
    ]
  }
  return describe_entry(folder, '.')
}

function run(command: string, args: string[]): void {
  const done = spawnSync(command, args, { encoding: 'utf8' })
  if (done.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${done.stderr}`)
}

async function expect_failure_screen(app: App, folder: string): Promise<void> {
  await app.wait_for_element('h1', TITLE)
  const shown = await app.execute<{ text: string; folder: string; dir: string | null; direction: string }>(
    `const folder = document.querySelector('.folder');
     return { text: document.getElementById('app').textContent, folder: folder.textContent,
              dir: folder.getAttribute('dir'), direction: getComputedStyle(folder).direction };`,
  )
  expect(shown.text).toContain(KEPT)
  expect(shown.text).toContain(RETRY)
  expect(shown).toMatchObject({ folder, dir: 'ltr', direction: 'ltr' })
  // Laid out left to right, its leading slash first, however it wraps.
  expect(await laid_out(app, '.folder')).toBe(folder)
  expect(app.logs.join('')).toContain('SQLite initialization failed:')
}

async function retry_and_fail_again(app: App): Promise<void> {
  await app.click(await app.wait_for_element('button', RETRY))
  await app.wait_for_element('.message.error', STILL)
  await app.wait_for_element('button', RETRY)
}

// Closes the window as the cashier would and waits until the program has ended (its SQL service closed).
async function close_and_wait(app: App): Promise<void> {
  const pid = app.program_pid()
  await app.close_window()
  const running = () => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
      return !stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')
    } catch {
      return false
    }
  }
  await app.wait_until(async () => (running() ? undefined : true), 'the program to end')
}

describe('a local database that cannot be opened', () => {
  let display: Display

  beforeAll(async () => {
    display = await Display.start()
  })

  afterAll(async () => {
    await display?.stop()
  })

  const damages: Array<{ name: string; damage: (file: string) => void }> = [
    { name: 'a file cut in half', damage: (file) => truncateSync(file, Math.floor(lstatSync(file).size / 2)) },
    { name: 'a random header', damage: (file) => overwrite(file, 0, noise(100, 7)) },
    {
      // Pages of the sales table only: the schema still reads, only a check of every page finds them.
      name: 'random pages',
      damage: (file) => {
        const pages = Math.floor(lstatSync(file).size / PAGE)
        for (const [n, page] of [Math.floor(pages / 3), Math.floor(pages / 2), Math.floor((2 * pages) / 3)].entries())
          overwrite(file, page * PAGE, noise(PAGE, 11 + n))
      },
    },
    {
      name: 'a directory in place of the file',
      damage: (file) => {
        rmSync(file)
        mkdirSync(file, { mode: 0o755 })
        writeFileSync(join(file, 'left-here.txt'), 'kept')
      },
    },
  ]

  for (const { name, damage } of damages) {
    it(`${name}: the window says so, a retry fails again, and the folder is unchanged`, async () => {
      const home = mkdtempSync(join(tmpdir(), 'velmora-e2e-'))
      const folder = join(home, 'com.velmora.pos')
      try {
        const file = write_ledger(folder)
        expect(lstatSync(file).size).toBeGreaterThan(60 * PAGE)
        damage(file)
        const before = folder_state(folder)
        const app = await App.launch(display, { config_home: home })
        try {
          await expect_failure_screen(app, folder)
          expect(folder_state(folder)).toEqual(before)
          await retry_and_fail_again(app)
          expect(folder_state(folder)).toEqual(before)
          await close_and_wait(app)
        } finally {
          await app.close({ keep_config: true })
        }
        expect(folder_state(folder)).toEqual(before)
      } finally {
        rmSync(home, { recursive: true, force: true })
      }
    })
  }

  // A sound ledger on a file system mounted read-only (a read-only bind mount of the folder):
  // the same screen, nothing written; once the folder can be written again, a retry opens it.
  it('a read-only file system: the window says so, and a retry once it is writable opens the ledger as it was', async () => {
    const home = mkdtempSync(join(tmpdir(), 'velmora-e2e-'))
    const folder = join(home, 'com.velmora.pos')
    let mounted = false
    let app: App | undefined
    try {
      const file = write_ledger(folder)
      const before = folder_state(folder)
      run('mount', ['--bind', folder, folder])
      mounted = true
      run('mount', ['-o', 'remount,bind,ro', folder])
      app = await App.launch(display, { config_home: home })
      await expect_failure_screen(app, folder)
      await retry_and_fail_again(app)
      expect(folder_state(folder)).toEqual(before)

      run('umount', [folder])
      mounted = false
      await app.click(await app.wait_for_element('button', RETRY))
      await app.wait_for_element('#store-domain')
      expect(await app.url()).toMatch(/#\/tenant$/)
      const db = new BetterSqlite3(file, { readonly: true, fileMustExist: true })
      try {
        const pending = db.prepare("SELECT count(*) AS n FROM sales WHERE sync_status = 'pending'").get() as { n: number }
        expect(pending.n).toBe(PENDING)
      } finally {
        db.close()
      }
    } finally {
      await app?.close({ keep_config: true })
      if (mounted) spawnSync('umount', [folder])
      rmSync(home, { recursive: true, force: true })
    }
  })
})
