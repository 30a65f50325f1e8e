// A print server that accepts the connection and never answers (a hung CUPS,
// a network print server gone half-way) holds no part of the till: while a
// print waits on it the window paints, takes keys and answers the page's
// calls; the print fails within 15 s with its usual text, and the sales made
// meanwhile and after it are synchronised, each booked once.
import { mkdtempSync } from 'node:fs'
import { createServer, type Server, type Socket } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, DemoBackOffice, Display, remove_folder } from './harness'
import { expect_held_once, stock_of } from './back_office'
import { add_product, choose_warehouse, confirm_and_wait_saved, fill, open_payment, sign_in_to_sale_screen } from './sale_screen'

const COFFEE = { id: 1, name: 'قهوة عربية ٢٥٠ غ' }
const OPEN_FAILED = 'تعذر فتح الطابعة: POS-80'
// The print's bound, with room for a loaded machine.
const PRINT_FAILS_WITHIN_MS = 15_000

// Accepts every connection on its own socket, then reads nothing and answers nothing.
class SilentServer {
  private readonly held: Socket[] = []

  private constructor(
    readonly folder: string,
    readonly socket: string,
    private readonly server: Server,
  ) {}

  static async start(): Promise<SilentServer> {
    const folder = mkdtempSync(join(tmpdir(), 'velmora-silent-cups-'))
    const socket = join(folder, 'cups.sock')
    const server = createServer({ pauseOnConnect: true })
    const silent = new SilentServer(folder, socket, server)
    server.on('connection', (connection) => silent.held.push(connection))
    await new Promise<void>((ready) => server.listen(socket, ready))
    return silent
  }

  get connections(): number {
    return this.held.length
  }

  async stop(): Promise<void> {
    for (const connection of this.held) connection.destroy()
    await new Promise<void>((done) => this.server.close(() => done()))
    remove_folder(this.folder)
  }
}

interface SaleRow {
  id: string
  server_id: number | null
  sync_status: string
  payload: string
}

function sales(app: App): SaleRow[] {
  const db = new BetterSqlite3(join(app.config_home, 'com.velmora.pos', 'velmora_pos.db'), { readonly: true })
  try {
    return db.prepare('SELECT id, server_id, sync_status, payload FROM sales ORDER BY created_at, rowid').all() as SaleRow[]
  } finally {
    db.close()
  }
}

function times_logged(app: App, text: string): number {
  return app.logs.join('').split(text).length - 1
}

// In the page: a database call's round trip, in milliseconds.
const SELECT_ROUND_TRIP = `
  const { invoke } = window.__velmora_test__;
  const db = await invoke('plugin:sql|load', { db: 'sqlite:velmora_pos.db' });
  const sent = performance.now();
  await invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] });
  return performance.now() - sent;`

describe('a print server that never answers', () => {
  let display: Display
  let office: DemoBackOffice
  let silent: SilentServer
  let app: App

  beforeAll(async () => {
    display = await Display.start()
    office = await DemoBackOffice.start()
    silent = await SilentServer.start()
    app = await App.launch(display, { env: { CUPS_SERVER: silent.socket } })
  })

  afterAll(async () => {
    await app?.close()
    await silent?.stop()
    await office?.stop()
    await display?.stop()
  })

  it('fails print_raw in time while the page’s calls are answered', async () => {
    await app.modules_ready()
    const seen = await app.run<{ select_ms: number; pending_at_select: boolean; failure: string; failed_ms: number }>(
      `const { invoke } = window.__velmora_test__;
       const began = performance.now();
       let failure = null, failed_ms = 0;
       const print = invoke('print_raw', { printerName: 'POS-80', data: [27, 64] }).then(
         () => { failure = 'printed'; },
         (error) => { failure = error instanceof Error ? error.message : String(error); failed_ms = performance.now() - began; });
       await new Promise((r) => setTimeout(r, 300));
       const select_ms = await (async () => { ${SELECT_ROUND_TRIP} })();
       const pending_at_select = failure === null;
       await print;
       return { select_ms, pending_at_select, failure, failed_ms };`,
    )
    expect(silent.connections).toBeGreaterThan(0)
    expect(seen.pending_at_select).toBe(true)
    expect(seen.select_ms).toBeLessThan(1000)
    expect(seen.failure).toBe(OPEN_FAILED)
    expect(seen.failed_ms).toBeLessThan(PRINT_FAILS_WITHIN_MS)
    console.log(
      `print_raw to a silent server: a select answered in ${seen.select_ms.toFixed(1)} ms meanwhile; ` +
        `the print failed after ${(seen.failed_ms / 1000).toFixed(2)} s`,
    )
  })

  it('keeps selling while a sale’s receipt waits on it, and books every sale once', async () => {
    await sign_in_to_sale_screen(app)
    await choose_warehouse(app, 'المستودع الرئيسي')
    await app.wait_until(async () => (times_logged(app, 'No pending sales') > 0 ? true : undefined), "the mount's run")
    const stock = await stock_of(COFFEE.id, 1)

    await add_product(app, COFFEE.name)
    await open_payment(app)
    await confirm_and_wait_saved(app)
    await app.wait_until(async () => (times_logged(app, 'Sending raster receipt:') === 1 ? true : undefined), 'the receipt print')
    const print_sent = performance.now()

    // While the receipt waits on the server: a call of the page, keys, a painted window, another sale.
    const select_ms = await app.run<number>(SELECT_ROUND_TRIP)
    expect(times_logged(app, 'Receipt printing failed:')).toBe(0)
    expect(select_ms).toBeLessThan(1000)
    await fill(app, '#pos-search', 'قهوة')
    expect(await app.execute<string>(`return document.querySelector('#pos-search').value`)).toBe('قهوة')
    await app.screenshot('silent-print-server-sale-screen')
    await add_product(app, COFFEE.name)
    await open_payment(app)
    await confirm_and_wait_saved(app)

    await app.wait_until(
      async () => (times_logged(app, `Receipt printing failed: ${OPEN_FAILED}`) === 1 ? true : undefined),
      'the receipt print to fail',
      PRINT_FAILS_WITHIN_MS + 5000,
    )
    const failed_after_ms = performance.now() - print_sent
    expect(failed_after_ms).toBeLessThan(PRINT_FAILS_WITHIN_MS)
    console.log(
      `a sale's receipt to a silent server: a select answered in ${select_ms.toFixed(1)} ms meanwhile; ` +
        `the print failed ${(failed_after_ms / 1000).toFixed(2)} s after it was sent`,
    )

    // The second sale was saved while the first run still printed: the next run takes it.
    await app.execute(`window.dispatchEvent(new Event('online'))`)
    const booked = await app.wait_until(async () => {
      const rows = sales(app)
      return rows.length === 2 && rows.every((sale) => sale.sync_status === 'synced') ? rows : undefined
    }, 'both sales synchronised')
    expect(new Set(booked.map((sale) => sale.server_id)).size).toBe(2)
    expect(await stock_of(COFFEE.id, 1)).toBe(stock - 2)
    for (const sale of booked) await expect_held_once(sale)
    // Its receipt fails the same way, in its own time.
    await app.wait_until(
      async () => (times_logged(app, `Receipt printing failed: ${OPEN_FAILED}`) === 2 ? true : undefined),
      'the second receipt print to fail',
      PRINT_FAILS_WITHIN_MS + 5000,
    )
  }, 150_000)
})
