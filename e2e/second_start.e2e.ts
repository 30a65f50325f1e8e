// One program per configuration folder, in the real program: two starts at
// once on a folder with pending sales run one ledger between them (each sale
// booked once, printed once, one drawer pulse per cash sale), and a later
// start brings the running program's window to the front and ends, also when
// an earlier program was killed and left its files behind.
import { execFile, execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { createConnection, type Socket } from 'node:net'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, DemoBackOffice, Display, PROGRAM, program_env, remove_folder } from './harness'
import { expect_booked_once, expect_held_once, fault_plan, stock_of } from './back_office'
import { PrivateCups } from './cups'
import { add_product, choose_warehouse, confirm_and_wait_saved, open_payment, sign_in_to_sale_screen } from './sale_screen'

const DRAWER_PULSE = [27, 112, 0, 25, 250]
const COFFEE = { id: 1, name: 'قهوة عربية ٢٥٠ غ' }
const TEA = 'شاي أخضر'
const WATER = { id: 5, name: 'مياه معدنية ٣٣٠ مل' }
const LONG = 150_000

// A start of the program as a double click makes it: no WebDriver, no --automation.
class Start {
  readonly child: ChildProcess
  readonly output: string[] = []
  ended?: { code: number | null; signal: string | null; ms: number }

  constructor(display: Display, config_home: string, env: Record<string, string> = {}) {
    const began = performance.now()
    this.child = spawn(PROGRAM, [], { env: program_env(display, config_home, env), stdio: ['ignore', 'pipe', 'pipe'] })
    this.child.stdout?.on('data', (chunk) => this.output.push(String(chunk)))
    this.child.stderr?.on('data', (chunk) => this.output.push(String(chunk)))
    this.child.once('exit', (code, signal) => (this.ended = { code, signal, ms: Math.round(performance.now() - began) }))
  }

  async stop(): Promise<void> {
    if (this.ended) return
    const gone = new Promise((done) => this.child.once('exit', done))
    this.child.kill('SIGTERM')
    await gone
  }
}

function x11(display: Display, program: string, ...args: string[]): Promise<string> {
  return new Promise((done, fail) =>
    execFile(program, args, { env: { ...process.env, DISPLAY: display.name } }, (error, stdout) =>
      // xdotool search answers 1 when nothing matches.
      error && !(program === 'xdotool' && args[0] === 'search' && error.code === 1) ? fail(error) : done(stdout.trim()),
    ),
  )
}

// The names of the top-level windows, topmost first (xwininfo lists the root's children in stacking order, top first).
async function stacking(display: Display): Promise<string[]> {
  const listed = await x11(display, 'xwininfo', '-root', '-children')
  return [...listed.matchAll(/^\s*0x[0-9a-f]+ "([^"]*)":/gm)].map((found) => found[1])
}

async function window_named(display: Display, app: App, name: string): Promise<string> {
  return app.wait_until(async () => (await x11(display, 'xdotool', 'search', '--name', `^${name}$`)).split('\n')[0] || undefined, name)
}

function ended(pid: number): boolean {
  if (!existsSync(`/proc/${pid}`)) return true
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z') ?? true
  } catch {
    return true
  }
}

interface LedgerSale {
  id: string
  server_id: number | null
  sync_status: string
  payment_mode: string
  payload: string
}

function ledger(config_home: string): LedgerSale[] {
  const db = new BetterSqlite3(join(config_home, 'com.velmora.pos', 'velmora_pos.db'), { readonly: true })
  try {
    return db.prepare('SELECT id, server_id, sync_status, payment_mode, payload FROM sales ORDER BY created_at, rowid').all() as LedgerSale[]
  } finally {
    db.close()
  }
}

const tools_available = ['xdotool', 'xwininfo', 'xev', 'lpstat'].every((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0)

describe.skipIf(!PrivateCups.available() || !tools_available)('a second start on one configuration folder', () => {
  let display: Display
  let cups: PrivateCups
  let office: DemoBackOffice
  const apps: App[] = []
  const starts: Start[] = []
  const folders: string[] = []

  beforeAll(async () => {
    display = await Display.start()
    cups = await PrivateCups.start('POS-80')
    office = await DemoBackOffice.start()
  })

  afterAll(async () => {
    for (const start of starts) await start.stop()
    for (const app of apps) await app.close()
    for (const folder of folders) remove_folder(folder)
    await office?.stop()
    await cups?.stop()
    await display?.stop()
  })

  function start(config_home: string): Start {
    const begun = new Start(display, config_home, { CUPS_SERVER: cups.socket })
    starts.push(begun)
    return begun
  }

  async function launch(): Promise<App> {
    const app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
    apps.push(app)
    return app
  }

  // Closes the WebDriver session's program and waits until it has ended; its folder stays.
  async function close_keeping_folder(app: App): Promise<void> {
    const pid = app.program_pid()
    apps.splice(apps.indexOf(app), 1)
    folders.push(app.config_home)
    await app.close({ keep_config: true })
    await app.wait_until(async () => (ended(pid) ? true : undefined), 'the program to end', 30000)
  }

  async function sell(app: App, product: string, mode: string, sales: number): Promise<void> {
    await add_product(app, product)
    await open_payment(app)
    await app.click(await app.find(`.mode-button[data-mode="${mode}"]`))
    await confirm_and_wait_saved(app)
    await app.wait_until(async () => (ledger(app.config_home).length === sales ? true : undefined), `sale ${sales} saved`)
  }

  it(
    'two starts at once on a folder with pending sales run one ledger: each sale booked once, printed once, one drawer pulse per cash sale',
    async () => {
      const app = await launch()
      await sign_in_to_sale_screen(app)
      await choose_warehouse(app, 'المستودع الرئيسي')
      await app.wait_until(async () => (app.logs.join('').includes('No pending sales') ? true : undefined), "the mount's run")
      const stock = [await stock_of(COFFEE.id, 1), await stock_of(WATER.id, 1)]

      // The back office fails every push: the three sales stay in the ledger, unsent.
      await fault_plan({ mode: 'http500_html', path: '/pos/sales' })
      await sell(app, COFFEE.name, 'Cash', 1)
      await sell(app, TEA, 'Credit Card', 2)
      await sell(app, WATER.name, 'Cash', 3)
      const config_home = app.config_home
      await close_keeping_folder(app)
      await fault_plan({ mode: 'off' })
      const pending = ledger(config_home)
      expect(pending.map((sale) => [sale.payment_mode, sale.server_id])).toEqual([
        ['Cash', null],
        ['Credit Card', null],
        ['Cash', null],
      ])
      expect(pending.every((sale) => sale.sync_status !== 'synced')).toBe(true)
      expect([await stock_of(COFFEE.id, 1), await stock_of(WATER.id, 1)]).toEqual(stock)
      expect(cups.jobs).toHaveLength(0)

      // A double click: two starts in the same instant.
      const pair = [start(config_home), start(config_home)]
      const second = await app.wait_until(async () => pair.find((begun) => begun.ended), 'one of the two starts to end', 30000)
      const first = pair.find((begun) => begun !== second)!
      expect(second.ended).toMatchObject({ code: 0, signal: null })
      expect(second.output.join('')).toBe('')
      console.log(`the second of two starts at once ended with status 0 after ${second.ended!.ms} ms`)

      const synced = await app.wait_until(async () => {
        const sales = ledger(config_home)
        return sales.every((sale) => sale.sync_status === 'synced') ? sales : undefined
      }, 'every pending sale synchronised', 60000)
      expect(synced.map((sale) => sale.id)).toEqual(pending.map((sale) => sale.id))
      await cups.wait_for_jobs(5)
      expect(first.ended).toBeUndefined()
      expect((await stacking(display)).filter((name) => name === 'VELMORA POS')).toHaveLength(1)

      // With no program left on the folder, everything either start ever sent is in.
      await first.stop()
      const submitted = execFileSync('lpstat', ['-W', 'all', '-o', 'POS-80'], { env: { ...process.env, CUPS_SERVER: cups.socket } })
        .toString()
        .trim()
        .split('\n')
      expect(submitted).toHaveLength(5)
      const receipts = cups.jobs.filter((job) => job[0] === 27 && job[1] === 64)
      const pulses = cups.jobs.filter((job) => Buffer.from(DRAWER_PULSE).equals(job))
      expect([receipts.length, pulses.length, cups.jobs.length]).toEqual([3, 2, 5])
      expect([await stock_of(COFFEE.id, 1), await stock_of(WATER.id, 1)]).toEqual([stock[0] - 1, stock[1] - 1])
      const by_number = [...synced].sort((a, b) => Number(a.server_id) - Number(b.server_id))
      for (const sale of by_number) await expect_held_once(sale)
      await expect_booked_once(by_number[by_number.length - 1])
    },
    LONG,
  )

  // Covers the program's window with another window that has the focus, makes a second start, and
  // checks that the second start ended with status 0 and the program's window came above the other
  // with the focus.
  async function second_start_brings_to_front(app: App, what: string): Promise<void> {
    const main = await window_named(display, app, 'VELMORA POS')
    const cover = spawn('xev', ['-geometry', '1000x800+0+0', '-name', 'Cover'], {
      env: { ...process.env, DISPLAY: display.name },
      stdio: 'ignore',
    })
    try {
      const covering = await window_named(display, app, 'Cover')
      await x11(display, 'xdotool', 'windowfocus', '--sync', covering)
      const names = await stacking(display)
      expect(names.indexOf('Cover')).toBeLessThan(names.indexOf('VELMORA POS'))
      expect(await x11(display, 'xdotool', 'getwindowfocus')).toBe(covering)

      const second = start(app.config_home)
      await app.wait_until(async () => second.ended, 'the second start to end', 30000)
      expect(second.ended).toMatchObject({ code: 0, signal: null })
      console.log(`a second start ${what} ended with status 0 after ${second.ended!.ms} ms`)
      await app.wait_until(async () => {
        const now = await stacking(display)
        return now.indexOf('VELMORA POS') < now.indexOf('Cover') ? true : undefined
      }, 'the program window above the other')
      expect(await x11(display, 'xdotool', 'getwindowfocus')).toBe(main)
    } finally {
      cover.kill('SIGTERM')
    }
  }

  it(
    'a second start brings the running window to the front, gives it the focus and ends; the first runs on',
    async () => {
      const app = await launch()
      await app.modules_ready()
      const pid = app.program_pid()
      await second_start_brings_to_front(app, 'beside a running program')
      // The same program, still answering.
      expect(app.program_pid()).toBe(pid)
      expect(await app.title()).toBe('velmora-pos')
      expect((await stacking(display)).filter((name) => name === 'VELMORA POS')).toHaveLength(1)
      await close_keeping_folder(app)
    },
    LONG,
  )

  it(
    'fifty idle connections held open on the hand-over socket: a second start still brings the window to the front and ends with status 0, and the program closes each idle one',
    async () => {
      const app = await launch()
      await app.modules_ready()
      const socket = join(app.config_home, 'com.velmora.pos', 'instance.sock')
      const idle: Socket[] = []
      let closed = 0
      try {
        for (let n = 0; n < 50; n++) {
          const connection = createConnection(socket)
          idle.push(connection)
          connection.once('close', () => closed++)
          await new Promise<void>((done, fail) => connection.once('connect', done).once('error', fail))
        }
        await second_start_brings_to_front(app, 'past 50 idle connections')
        // None sent a request within its 2 s: the program closes every one.
        await app.wait_until(async () => (closed === idle.length ? true : undefined), 'every idle connection closed', 15000)
      } finally {
        for (const connection of idle) connection.destroy()
      }
      await close_keeping_folder(app)
    },
    LONG,
  )

  it(
    'a program killed outright leaves its lock and socket behind: the next start runs, and the one after hands over to it',
    async () => {
      const app = await launch()
      await app.modules_ready()
      const config_home = app.config_home
      await app.kill_program()
      apps.splice(apps.indexOf(app), 1)
      folders.push(config_home)
      await app.close({ keep_config: true })
      const folder = join(config_home, 'com.velmora.pos')
      expect(existsSync(join(folder, 'instance.lock')) && existsSync(join(folder, 'instance.sock'))).toBe(true)

      const windows = async () => (await stacking(display)).filter((name) => name === 'VELMORA POS').length
      await app.wait_until(async () => ((await windows()) === 0 ? true : undefined), 'the killed window to go')

      const next = start(config_home)
      // Running: its window is up, and a start after it ends.
      await app.wait_until(async () => ((await windows()) === 1 ? true : undefined), 'the next start to show its window')
      const later = start(config_home)
      await app.wait_until(async () => later.ended, 'the start after it to end', 30000)
      expect(later.ended).toMatchObject({ code: 0, signal: null })
      expect(next.ended).toBeUndefined()
      await next.stop()
    },
    LONG,
  )
})
