// A real SQLite ledger in a temp folder for the tests of this module: the
// store's schema through the Node adapter, a token protector of our own, and
// a signed-in cashier on demand.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type BetterSqlite3 from 'better-sqlite3'
import { set_sql_driver } from '../../platform/sql'
import { node_sql_driver, type NodeSqlDriver } from '../../platform/testing/sql_node'
import { init_database, save_auth_session, set_token_protector, type AuthSession } from '../../store'

export const DB_CONNECTION = 'sqlite:velmora_pos.db'

export const STORE_A = { tenant_id: '7', domain: 'alpha.example' }
export const STORE_B = { tenant_id: '9', domain: 'beta.example' }

export interface TestLedger {
  folder: string
  driver: NodeSqlDriver
  raw(): BetterSqlite3.Database
  // Empties every table the tests touch, keeping the schema.
  clear(): void
  close(): void
}

export async function open_test_ledger(): Promise<TestLedger> {
  const folder = mkdtempSync(join(tmpdir(), 'velmora-sync-'))
  const driver = node_sql_driver(folder)
  set_sql_driver(driver)
  set_token_protector({
    protect: async (token) => `sealed:${token}`,
    unprotect: async (sealed) => sealed.replace(/^sealed:/, ''),
  })
  await init_database()
  const raw = () => driver.raw(DB_CONNECTION)
  return {
    folder,
    driver,
    raw,
    clear: () => {
      for (const table of ['sale_items', 'sync_queue', 'sales', 'auth_session']) raw().prepare(`DELETE FROM ${table}`).run()
    },
    close: () => {
      driver.close_all()
      set_sql_driver(null)
      set_token_protector(null)
      rmSync(folder, { recursive: true, force: true })
    },
  }
}

export async function sign_in(store: { tenant_id: string; domain: string }, token = 'token-abc'): Promise<void> {
  const session: AuthSession = { token, user_id: 1, user_name: 'Cashier', tenant_id: store.tenant_id, domain: store.domain }
  await save_auth_session(session)
}

export interface SaleRow {
  id: string
  server_id: number | null
  sync_status: string
  created_at: string
  updated_at: string
  synced_at: string | null
  payload: string
  [column: string]: unknown
}

export interface QueueRow {
  entity_type: string
  entity_id: string
  operation: string
  payload: string
  status: string
  retry_count: number
  last_error: string | null
  created_at: string
  updated_at: string
  synced_at: string | null
}

export function sale_row(ledger: TestLedger, id: string): SaleRow {
  return ledger.raw().prepare('SELECT * FROM sales WHERE id = ?').get(id) as SaleRow
}

export function queue_rows(ledger: TestLedger, id: string): QueueRow[] {
  return ledger.raw().prepare('SELECT * FROM sync_queue WHERE entity_id = ? ORDER BY id').all(id) as QueueRow[]
}

// A sale payload as checkout builds it, with `lines` lines.
export function sale_payload(lines = 1, overrides: Record<string, unknown> = {}): Record<string, unknown> {
  const range = Array.from({ length: lines }, (_, k) => k)
  return {
    warehouse_id: 1,
    customer_id: 3,
    product_id: range.map((k) => 100 + k),
    qty: range.map((k) => k + 1),
    net_unit_price: range.map(() => 10),
    discount: range.map(() => 0),
    tax_rate: range.map(() => 15),
    tax: range.map((k) => 1.5 * (k + 1)),
    subtotal: range.map((k) => 10 * (k + 1)),
    sale_unit: range.map(() => 'pc'),
    product_code: range.map((k) => `P-${k}`),
    product_batch_id: range.map(() => null),
    imei_number: range.map(() => ''),
    total_qty: range.reduce((sum, k) => sum + k + 1, 0),
    total_price: range.reduce((sum, k) => sum + 10 * (k + 1), 0),
    grand_total: range.reduce((sum, k) => sum + 10 * (k + 1), 0),
    paid_amount: range.reduce((sum, k) => sum + 10 * (k + 1), 0),
    sale_status: 1,
    payment_status: 4,
    payment_mode: 'Cash',
    payment_note: '',
    gift_card_id: null,
    gift_card_code: null,
    ...overrides,
  }
}
