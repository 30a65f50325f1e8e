// The promise of the till under faults, in the real program against the demo
// back office: a sale the screen reported saved reaches the back office
// exactly once, whether the program is killed while the back office holds the
// push or right after the save, whether the back office answers an error page,
// a redirect or a 429, or refuses the session, and whether the cashier changes
// store meanwhile.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { App, DemoBackOffice, Display } from './harness'
import {
  back_office,
  current_plan,
  DEMO_STORE,
  expect_booked_once,
  expect_held_once,
  fault_plan,
  stock_of,
  type StoreLogin,
} from './back_office'
import {
  add_product,
  choose_warehouse,
  confirm_and_wait_saved,
  fill,
  open_payment,
  route,
  sign_in_to_sale_screen,
} from './sale_screen'

const CORNER_STORE: StoreLogin = { domain: 'Corner.Velmora.Test', user: 'owner', password: 'corner5678' }
const MAIN_WAREHOUSE = 'المستودع الرئيسي'
const COFFEE = { id: 1, name: 'قهوة عربية ٢٥٠ غ' }
const BREAD = { id: 3, name: 'خبز بر' }
const WATER = 5
// Scenarios sign in, restart and sign in again.
const LONG = 150_000

interface LedgerSale {
  id: string
  tenant_id: string
  server_id: number | null
  sync_status: string
  payload: string
  retry_count: number
  last_error: string | null
  queue_status: string
}

function database(app: App): BetterSqlite3.Database {
  return new BetterSqlite3(join(app.config_home, 'com.velmora.pos', 'velmora_pos.db'), { readonly: true })
}

// Every sale with its queue row, oldest first.
function ledger(app: App): LedgerSale[] {
  const db = database(app)
  try {
    return db
      .prepare(
        `SELECT s.id, s.tenant_id, s.server_id, s.sync_status, s.payload, q.retry_count, q.last_error,
                q.status AS queue_status
         FROM sales s JOIN sync_queue q ON q.entity_type = 'sale' AND q.entity_id = s.id
         ORDER BY s.created_at, s.rowid`,
      )
      .all() as LedgerSale[]
  } finally {
    db.close()
  }
}

function cached_ids(app: App, table: 'warehouses' | 'products' | 'customers'): number[] {
  const db = database(app)
  try {
    return (db.prepare(`SELECT id FROM ${table} ORDER BY id`).all() as Array<{ id: number }>).map((row) => row.id)
  } finally {
    db.close()
  }
}

// Waits until the cached table holds exactly the ids of the store's own list.
async function until_cached(app: App, table: 'warehouses' | 'products' | 'customers', store: StoreLogin): Promise<void> {
  const listed = (await back_office('GET', `/pos/${table}`, undefined, store)).answer.data as Array<{ id: number }>
  const expected = JSON.stringify(listed.map((record) => record.id).sort((a, b) => a - b))
  await app.wait_until(
    async () => (JSON.stringify(cached_ids(app, table)) === expected ? true : undefined),
    `${store.domain}'s ${table} cached alone`,
  )
}

function logged(app: App, text: string): boolean {
  return app.logs.join('').includes(text)
}

async function until_synced(app: App, count: number): Promise<LedgerSale[]> {
  return app.wait_until(async () => {
    const sales = ledger(app)
    // The sale and its queue entry are marked by two statements: read once both are.
    const synced = sales.every((sale) => sale.sync_status === 'synced' && sale.queue_status === 'synced')
    return sales.length === count && synced ? sales : undefined
  }, `${count} sales synchronised`)
}

// A water bottle from the main warehouse, as checkout builds a sale.
function water_sale(): Record<string, unknown> {
  return {
    warehouse_id: 1,
    customer_id: 1,
    product_id: [WATER],
    qty: [1],
    net_unit_price: [1.5],
    discount: [0],
    tax_rate: [0],
    tax: [0],
    subtotal: [1.5],
    sale_unit: ['n/a'],
    product_code: [''],
    product_batch_id: [null],
    imei_number: [''],
    total_qty: 1,
    total_price: 1.5,
    grand_total: 1.5,
    paid_amount: 1.5,
    sale_status: 1,
    payment_status: 4,
    payment_mode: 'Cash',
    payment_note: '',
    gift_card_id: null,
    gift_card_code: null,
  }
}

// Written to the ledger for the signed-in store, with no run started after it.
async function save_sale_in_page(app: App): Promise<string> {
  return app.run<string>(
    `const { store, sync } = window.__velmora_test__;
     const session = await store.get_auth_session();
     return sync.create_local_sale({ tenant_id: session.tenant_id, domain: session.domain, payload: args[0] });`,
    water_sale(),
  )
}

async function sell_at_screen(app: App, product: string): Promise<void> {
  await add_product(app, product)
  await open_payment(app)
  await confirm_and_wait_saved(app)
}

describe('sales under faults in the program', () => {
  let display: Display
  let office: DemoBackOffice
  const apps: App[] = []

  beforeAll(async () => {
    display = await Display.start()
    office = await DemoBackOffice.start()
  })

  afterAll(async () => {
    for (const app of apps) await app.close()
    await office?.stop()
    await display?.stop()
  })

  // A program on this configuration folder (a new one when none is given).
  async function launch(config_home?: string): Promise<App> {
    const app = await App.launch(display, { config_home })
    apps.push(app)
    return app
  }

  // Killed at once; its folder stays for the next start.
  async function kill(app: App): Promise<void> {
    await app.kill_program()
    apps.splice(apps.indexOf(app), 1)
    await app.close({ keep_config: true })
  }

  // A first start signed in to the demo store, with printing and the drawer off
  // (no spooler here) and the main warehouse chosen.
  async function signed_in_program(): Promise<App> {
    const app = await launch()
    await sign_in_to_sale_screen(app)
    await app.modules_ready()
    await app.run(
      `const { store } = window.__velmora_test__;
       await store.set_setting('printer_auto_print', '0');
       await store.set_setting('printer_open_cash_drawer', '0');`,
    )
    await choose_warehouse(app, MAIN_WAREHOUSE)
    // The mount's run takes the pending sales when it starts: a sale saved
    // before that would be sent by it.
    await app.wait_until(async () => (logged(app, 'No pending sales') ? true : undefined), "the mount's run")
    return app
  }

  async function restarted(app: App): Promise<App> {
    const again = await launch(app.config_home)
    await again.wait_until(async () => ((await route(again)) === '#/pos' ? true : undefined), 'the sale route')
    return again
  }

  // Signs out at the sale screen and in again, through the store screen when the store changes.
  async function sign_in_again(app: App, store: StoreLogin): Promise<void> {
    await app.click(await app.find('.sign-out-button'))
    await app.wait_until(async () => ((await route(app)) === '#/login' ? true : undefined), 'the login route')
    if ((await app.text(await app.wait_for_element('.store-domain', '.'))) !== store.domain) {
      await app.click(await app.find('button.change-store'))
      await sign_in_to_sale_screen(app, store.domain, store.user, store.password)
      return
    }
    await fill(app, '#login-user', store.user)
    await fill(app, '#login-password', store.password)
    await app.click(await app.find('button[type="submit"]'))
    await app.wait_until(async () => ((await route(app)) === '#/pos' ? true : undefined), 'the sale route')
  }

  it(
    'killed while the back office holds the push: after a restart the sale goes again under its local id and is held once',
    async () => {
      const app = await signed_in_program()
      const stock = await stock_of(COFFEE.id, 1)
      await fault_plan({ mode: 'hang', count: 1, path: '/pos/sales' })

      await sell_at_screen(app, COFFEE.name)
      // The plan ends once the push has reached the back office, which holds it.
      await app.wait_until(async () => ((await current_plan()).mode === 'off' ? true : undefined), 'the held push')
      await kill(app)
      const [cut_off] = ledger(app)
      expect(cut_off).toMatchObject({ sync_status: 'syncing', retry_count: 0 })

      // Let go, the back office books the sale; its answer reaches nobody.
      await fault_plan({ mode: 'off' })
      await app.wait_until(async () => ((await stock_of(COFFEE.id, 1)) === stock - 1 ? true : undefined), 'the booking')

      const again = await restarted(app)
      const [sale] = await until_synced(again, 1)
      expect(sale.id).toBe(cut_off.id)
      expect(JSON.parse(sale.payload).local_sale_id).toBe(cut_off.id)
      expect(sale.server_id).not.toBeNull()
      expect(await stock_of(COFFEE.id, 1)).toBe(stock - 1)
      await expect_booked_once(sale)
    },
    LONG,
  )

  it(
    'killed right after a sale was saved: after a restart the sale is pending, then synced once',
    async () => {
      const app = await signed_in_program()
      const stock = await stock_of(WATER, 1)
      const id = await save_sale_in_page(app)
      await kill(app)
      expect(ledger(app)).toMatchObject([{ id, sync_status: 'pending', retry_count: 0, last_error: null }])
      expect(await stock_of(WATER, 1)).toBe(stock)

      const again = await restarted(app)
      const [sale] = await until_synced(again, 1)
      expect(sale).toMatchObject({ id, retry_count: 0 })
      expect(await stock_of(WATER, 1)).toBe(stock - 1)
      await expect_booked_once(sale)
    },
    LONG,
  )

  it(
    'an HTML error page, then a refused session, then normal answers: nothing is failed and every sale is booked once',
    async () => {
      const app = await signed_in_program()
      const stock = await stock_of(BREAD.id, 1)
      await fault_plan({ mode: 'http500_html', path: '/pos/sales' })

      // Each save starts a run; the error page stops it at the oldest sale.
      await sell_at_screen(app, BREAD.name)
      await app.wait_until(async () => (ledger(app)[0]?.retry_count === 1 ? true : undefined), 'the first refused run')
      await sell_at_screen(app, BREAD.name)
      await app.wait_until(async () => (ledger(app)[0]?.retry_count === 2 ? true : undefined), 'the second refused run')
      expect(ledger(app).map((sale) => [sale.sync_status, sale.retry_count, sale.last_error])).toEqual([
        ['pending', 2, 'JSON Parse error: Unrecognized token'],
        ['pending', 0, null],
      ])
      expect(logged(app, 'Sale sync paused, back office failed:')).toBe(true)

      // The back office answers again, but the session's token is no longer known to it.
      await fault_plan({ mode: 'off' })
      await app.run(
        `const { store } = window.__velmora_test__;
         const { id, created_at, updated_at, ...session } = await store.get_auth_session();
         await store.save_auth_session({ ...session, token: 'revoked-token' });`,
      )
      await app.execute(`window.dispatchEvent(new Event('online'))`)
      await app.wait_until(async () => (ledger(app)[0]?.retry_count === 3 ? true : undefined), 'the refused session')
      expect(ledger(app).map((sale) => [sale.sync_status, sale.last_error])).toEqual([
        ['pending', 'Unauthenticated.'],
        ['pending', null],
      ])
      expect(logged(app, 'Sale sync paused, session refused:')).toBe(true)
      expect(await stock_of(BREAD.id, 1)).toBe(stock)

      // Signed in again, the next run sends both.
      await sign_in_again(app, DEMO_STORE)
      const sales = await until_synced(app, 2)
      expect(new Set(sales.map((sale) => sale.server_id)).size).toBe(2)
      expect(await stock_of(BREAD.id, 1)).toBe(stock - 2)
      for (const sale of sales) await expect_held_once(sale)
    },
    LONG,
  )

  it(
    'a redirected push, then a 429: the sale stays pending, and is synced once when the back office answers normally',
    async () => {
      const app = await signed_in_program()
      const stock = await stock_of(COFFEE.id, 1)
      // To a list of the back office: a push that followed it would read the list's 2xx as an accepted sale.
      await fault_plan({ mode: 'redirect', status: 302, location: '/api/pos/warehouses', path: '/pos/sales', count: 1 })
      await sell_at_screen(app, COFFEE.name)
      await app.wait_until(async () => (ledger(app)[0]?.retry_count === 1 ? true : undefined), 'the redirected push')
      expect(ledger(app).map((sale) => [sale.sync_status, sale.server_id, sale.last_error])).toEqual([
        ['pending', null, 'JSON Parse error: Unexpected EOF'],
      ])
      expect(logged(app, 'Sale sync paused, push redirected:')).toBe(true)

      await fault_plan({ mode: 'status_json', status: 429, message: 'Too Many Attempts.', path: '/pos/sales', count: 1 })
      await app.execute(`window.dispatchEvent(new Event('online'))`)
      await app.wait_until(async () => (ledger(app)[0]?.retry_count === 2 ? true : undefined), 'the push answered 429')
      expect(ledger(app).map((sale) => [sale.sync_status, sale.last_error])).toEqual([['pending', 'Too Many Attempts.']])
      expect(logged(app, 'Sale sync paused, back office busy:')).toBe(true)
      expect(await stock_of(COFFEE.id, 1)).toBe(stock)

      // Both plans are spent: the back office answers normally.
      await app.execute(`window.dispatchEvent(new Event('online'))`)
      const [sale] = await until_synced(app, 1)
      expect(sale).toMatchObject({ retry_count: 2, last_error: null })
      expect(await stock_of(COFFEE.id, 1)).toBe(stock - 1)
      await expect_booked_once(sale)
    },
    LONG,
  )

  it(
    'a change of store leaves the first store’s pending sales alone and its catalogue out; back in that store they are booked to it',
    async () => {
      const app = await signed_in_program()
      const stock = await stock_of(COFFEE.id, 1)
      const water = await stock_of(WATER, 1)
      // A sale at the screen that the back office could not take, and one saved with no run after it.
      await fault_plan({ mode: 'http500_html', path: '/pos/sales' })
      await sell_at_screen(app, COFFEE.name)
      await app.wait_until(async () => (ledger(app)[0]?.retry_count === 1 ? true : undefined), 'the refused run')
      await save_sale_in_page(app)
      await fault_plan({ mode: 'off' })
      const before = ledger(app)
      expect(before.map((sale) => [sale.tenant_id, sale.sync_status])).toEqual([
        ['101', 'pending'],
        ['101', 'pending'],
      ])

      await sign_in_again(app, CORNER_STORE)
      await app.wait_until(async () => (logged(app, 'Sale belongs to another tenant') ? true : undefined), 'the run of the other store')
      // Not sent, not marked.
      expect(ledger(app)).toEqual(before)
      expect([await stock_of(COFFEE.id, 1), await stock_of(WATER, 1)]).toEqual([stock, water])
      // Only the other store's catalogue is cached and offered.
      for (const table of ['warehouses', 'products', 'customers'] as const) {
        await until_cached(app, table, CORNER_STORE)
      }
      const offered = await app.execute<string[]>(
        `return Array.from(document.querySelectorAll('#pos-warehouse option:not([value=""])')).map((o) => o.textContent.trim())`,
      )
      expect(offered).toEqual(['المخزن'])

      await sign_in_again(app, DEMO_STORE)
      const sales = await until_synced(app, 2)
      expect(sales.map((sale) => sale.id)).toEqual(before.map((sale) => sale.id))
      expect([await stock_of(COFFEE.id, 1), await stock_of(WATER, 1)]).toEqual([stock - 1, water - 1])
      for (const sale of sales) {
        await expect_held_once(sale)
        const receipt = await back_office('GET', `/pos/sales/${sale.server_id}/receipt`)
        expect(receipt.status).toBe(200)
      }
      for (const table of ['warehouses', 'products', 'customers'] as const) await until_cached(app, table, DEMO_STORE)
    },
    LONG,
  )
})
