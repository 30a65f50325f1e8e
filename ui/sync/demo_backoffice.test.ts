// Against the demo back office over real HTTP: a run cut off after the push
// and before the mark, then a new page life and a new run. The back office
// deduplicates on `local_sale_id`, so it must hold the sale once.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import type { HttpDriver } from '../platform/http'
import { node_http_driver } from './testing/node_http'

const REPO = resolve(__dirname, '../..')
const BINARY_NAME = 'velmora-demo-backoffice'

// Set VELMORA_DEMO_BACKOFFICE to the binary, or build it into any build-* folder.
function find_binary(): string | null {
  const given = process.env.VELMORA_DEMO_BACKOFFICE
  if (given) return existsSync(given) ? given : null
  const built = readdirSync(REPO)
    .filter((name) => name.startsWith('build'))
    .map((name) => join(REPO, name, 'tools', 'demo-backoffice', BINARY_NAME))
    .filter((path) => existsSync(path))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)
  return built[0] ?? null
}

const SEED_FILE = join(REPO, 'tools', 'demo-backoffice', 'seed.json')
const PASSWORD = 'sync-test-password'

interface SeedUser {
  username: string
  password_hash: string
}
interface SeedStore {
  domain: string
  users: SeedUser[]
}

// The shipped seed with the first store's first user given a password of our own.
function write_seed(binary: string, folder: string): { domain: string; username: string; file: string } {
  const seed = JSON.parse(readFileSync(SEED_FILE, 'utf-8')) as { stores: SeedStore[] }
  const hashed = spawnSync(binary, ['--hash-password'], { input: `${PASSWORD}\n`, encoding: 'utf-8' })
  if (hashed.status !== 0) throw new Error(`--hash-password failed: ${hashed.stderr}`)
  const [store] = seed.stores
  store.users[0].password_hash = hashed.stdout.trim()
  const file = join(folder, 'seed.json')
  writeFileSync(file, JSON.stringify(seed))
  return { domain: store.domain, username: store.users[0].username, file }
}

function free_port(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer()
    server.once('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      const port = typeof address === 'object' && address ? address.port : 0
      server.close(() => done(port))
    })
  })
}

async function until_listening(origin: string, child: ChildProcess): Promise<void> {
  const deadline = Date.now() + 30_000
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`demo back office exited with ${child.exitCode}`)
    try {
      await fetch(`${origin}/tenant/resolve`, { method: 'POST', body: '{}' })
      return
    } catch {
      await new Promise((retry) => setTimeout(retry, 50))
    }
  }
  throw new Error('demo back office did not start listening')
}

// One page life: fresh modules (no handle, no run flag) over the same database folder.
async function open_page(folder: string, http: HttpDriver) {
  vi.resetModules()
  const sql = await import('../platform/sql')
  const { node_sql_driver } = await import('../platform/testing/sql_node')
  const { set_http_driver } = await import('../platform/http')
  const { set_invoke_transport } = await import('../platform/invoke')
  const store = await import('../store')
  const api = await import('../api')
  const sync = await import('./index')
  const driver = node_sql_driver(folder)
  sql.set_sql_driver(driver)
  set_http_driver(http)
  // No native side here: the receipt step may ask for nothing, printing and drawer are off.
  set_invoke_transport(async (message) => {
    throw `no native command in this test: ${message.slice(0, 40)}`
  })
  store.set_token_protector({ protect: async (t) => `sealed:${t}`, unprotect: async (s) => s.slice('sealed:'.length) })
  await store.init_database()
  return { driver, store, api, sync, raw: () => driver.raw('sqlite:velmora_pos.db') }
}

type Page = Awaited<ReturnType<typeof open_page>>

function stock_of(products: unknown, product_id: number, warehouse_id: number): number {
  const list = Array.isArray(products) ? (products as Array<Record<string, unknown>>) : []
  const product = list.find((p) => Number(p.id) === product_id)
  const entry = (product?.warehouses as Array<Record<string, unknown>> | undefined)?.find(
    (w) => Number(w.warehouse_id ?? w.id) === warehouse_id,
  )
  return Number(entry?.qty ?? entry?.quantity ?? entry?.stock ?? 0)
}

const binary = find_binary()
const title = binary
  ? 'a sale pushed to the demo back office'
  : `a sale pushed to the demo back office (skipped: no ${BINARY_NAME} built; set VELMORA_DEMO_BACKOFFICE)`

if (!binary) console.warn(`Skipping the demo back-office test: no ${BINARY_NAME} found (set VELMORA_DEMO_BACKOFFICE)`)

describe.skipIf(!binary)(title, () => {
  let child: ChildProcess
  let origin = ''
  let folder = ''
  let demo = { domain: '', username: '', file: '' }
  const pages: Page[] = []

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velmora-sync-demo-'))
    demo = write_seed(binary!, folder)
    const port = await free_port()
    origin = `http://127.0.0.1:${port}/api`
    child = spawn(binary!, ['--port', String(port), '--data', demo.file], { stdio: ['ignore', 'ignore', 'inherit'] })
    await until_listening(origin, child)
  })

  afterAll(async () => {
    for (const page of pages) page.driver.close_all()
    if (child && child.exitCode === null) {
      const exited = new Promise((done) => child.once('exit', done))
      child.kill('SIGTERM')
      await exited
    }
    if (folder) rmSync(folder, { recursive: true, force: true })
    vi.restoreAllMocks()
  })

  it('holds the sale once after a run cut off between the push and the mark', async () => {
    for (const level of ['log', 'info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {})
    const network = node_http_driver(origin)

    // First page life: sign in, record a sale, and start a run whose push
    // reaches the back office but whose answer never comes back to the page.
    let push_answer: unknown = null
    let push_reached!: () => void
    const pushed = new Promise<void>((done) => (push_reached = done))
    const cut_off: HttpDriver = async (request) => {
      const response = await network(request)
      if (request.method !== 'POST' || !request.url.endsWith('/pos/sales')) return response
      push_answer = JSON.parse(new TextDecoder().decode(response.body))
      push_reached()
      return new Promise(() => {})
    }
    const first = await open_page(join(folder, 'config'), cut_off)
    pages.push(first)

    const resolved = await first.api.resolve_tenant(demo.domain)
    const domain = String((resolved.data as { domain: string }).domain)
    const login = await first.api.login_user(domain, demo.username, PASSWORD)
    const { token, user, tenant } = login.data as { token: string; user: { id: number; name: string }; tenant: { id: unknown } }
    await first.store.save_auth_session({ token, user_id: user.id, user_name: user.name, tenant_id: String(tenant.id), domain })
    await first.store.set_setting('printer_auto_print', '0')
    await first.store.set_setting('printer_open_cash_drawer', '0')

    const warehouses = (await first.api.fetch_warehouses(token, domain)).data as Array<{ id: number }>
    const customers = (await first.api.fetch_customers(token, domain)).data as Array<{ id: number }>
    const products_before = (await first.api.fetch_products(token, domain)).data
    const warehouse_id = Number(warehouses[0].id)
    const product = (products_before as Array<Record<string, unknown>>).find(
      (p) => stock_of(products_before, Number(p.id), warehouse_id) >= 2,
    )
    expect(product, 'a demo product with stock in the first warehouse').toBeDefined()
    const product_id = Number(product!.id)
    const price = Number(product!.price ?? 10)
    const stock_before = stock_of(products_before, product_id, warehouse_id)

    const local_id = await first.sync.create_local_sale({
      tenant_id: String(tenant.id),
      domain,
      payload: {
        warehouse_id,
        customer_id: Number(customers[0].id),
        product_id: [product_id],
        qty: [2],
        net_unit_price: [price],
        discount: [0],
        tax_rate: [0],
        tax: [0],
        subtotal: [2 * price],
        sale_unit: [String(product!.sale_unit ?? 'pc')],
        product_code: [String(product!.code ?? '')],
        product_batch_id: [null],
        imei_number: [''],
        total_qty: 2,
        total_price: 2 * price,
        grand_total: 2 * price,
        paid_amount: 2 * price,
        sale_status: 1,
        payment_status: 4,
        payment_mode: 'Cash',
        payment_note: '',
        gift_card_id: null,
        gift_card_code: null,
      },
    })

    void first.sync.sync_pending_sales()
    await pushed
    const first_id = Number((push_answer as { data: { id: unknown } }).data.id)
    expect(Number.isFinite(first_id)).toBe(true)
    expect(first.raw().prepare('SELECT sync_status FROM sales WHERE id = ?').get(local_id)).toEqual({
      sync_status: 'syncing',
    })

    // The page dies here. A new page life runs again over the same database.
    const second = await open_page(join(folder, 'config'), network)
    pages.push(second)
    await second.sync.sync_pending_sales()

    expect(second.raw().prepare('SELECT sync_status, server_id FROM sales WHERE id = ?').get(local_id)).toEqual({
      sync_status: 'synced',
      server_id: first_id,
    })
    const products_after = (await second.api.fetch_products(token, domain)).data
    expect(stock_of(products_after, product_id, warehouse_id)).toBe(stock_before - 2)
  })
})
