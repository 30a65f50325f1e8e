// The sales ledger: every sale is written here first and sent later.
//
// States of a sale (`sales.sync_status`, mirrored in its one `sync_queue` row):
//
//   (none) ──create_local_sale──► pending
//   pending ──mark_sale_syncing──► syncing                        (a run takes it)
//   syncing ──mark_sale_synced──► synced                          (accepted; server_id or null)
//   syncing ──mark_sale_sync_error(Retryable.Yes)──► pending      (network, session refused, server
//                                                                  failed or not its JSON; retry_count + 1)
//   syncing ──mark_sale_sync_error(Retryable.No)──► failed        (refused by the back office,
//                                                                  unreadable payload, local failure)
//   syncing ──reset_syncing_sales──► pending                      (a run that never finished)
//
// A sale of another store than the one signed in is not taken: it stays
// pending, its rows untouched, until a run of its own store sends it.
//
// Invariants: "synced" and "failed" are final (no operation here selects a row
// in them for a change: mark_sale_syncing leaves a synced queue row alone, and
// the engine only marks sales it took from the pending list); nothing is ever
// deleted; every failure mark adds one to `retry_count`. Each operation takes
// the current time once and writes that value everywhere it sets a time; the
// sale row is written before the queue row, each by its own statement. A new
// sale's rows are written in one transaction: a failed write leaves no sale
// behind, so confirming again cannot book it twice.
import { get_database, now_iso, with_transaction } from '../store'
import type { SqlValue } from '../platform/sql'

export type SyncStatus = 'pending' | 'syncing' | 'synced' | 'failed'

// One row of `sales`, read whole.
export interface LocalSale {
  id: string
  server_id: number | null
  tenant_id: string
  domain: string
  warehouse_id: number
  customer_id: number | null
  total_qty: number
  total_price: number
  grand_total: number
  paid_amount: number
  payment_mode: string | null
  payment_status: number | null
  sale_status: number | null
  payment_note: string | null
  payload: string
  sync_status: SyncStatus
  created_at: string
  updated_at: string
  synced_at: string | null
}

export interface NewLocalSale {
  tenant_id: string
  domain: string
  // The sale payload built by checkout; any JSON object carrying its fields.
  payload: Record<string, unknown>
}

const SALE_COLUMNS =
  'id, server_id, tenant_id, domain, warehouse_id, customer_id, total_qty, total_price, grand_total, ' +
  'paid_amount, payment_mode, payment_status, sale_status, payment_note, payload, sync_status, ' +
  'created_at, updated_at, synced_at'

const ENTITY_SALE = 'sale'

// A value the payload gives as a number or numeric text. A result that is not
// a finite number goes to the database as null, so the shell and the test
// driver both leave it to the column's constraint.
function number_or_null(value: unknown): number | null {
  if (value === undefined || value === null) return null
  const n = Number(value)
  return Number.isFinite(n) ? n : null
}

function number_or(value: unknown, fallback: number): number | null {
  return value === undefined || value === null ? fallback : number_or_null(value)
}

function text_or_null(value: unknown): string | null {
  return value === undefined || value === null ? null : String(value)
}

function customer_of(value: unknown): number | null {
  if (value === undefined || value === null || value === 0 || value === '') return null
  const n = number_or_null(value)
  return n === 0 ? null : n
}

function entry(list: unknown, k: number): unknown {
  return Array.isArray(list) ? list[k] : undefined
}

// The line record stored with each `sale_items` row, fields in this order.
function line_of(payload: Record<string, unknown>, k: number) {
  const product_id = number_or_null(entry(payload.product_id, k))
  const qty = number_or(entry(payload.qty, k), 1)
  const net_unit_price = number_or(entry(payload.net_unit_price, k), 0)
  const given_subtotal = entry(payload.subtotal, k)
  const subtotal =
    given_subtotal === undefined || given_subtotal === null
      ? number_or_null((qty ?? Number.NaN) * (net_unit_price ?? Number.NaN))
      : number_or_null(given_subtotal)
  return {
    product_id,
    qty,
    net_unit_price,
    subtotal,
    discount: number_or(entry(payload.discount, k), 0),
    tax_rate: number_or(entry(payload.tax_rate, k), 0),
    tax: number_or(entry(payload.tax, k), 0),
    sale_unit: entry(payload.sale_unit, k) ?? 'n/a',
    product_code: entry(payload.product_code, k) ?? '',
    product_batch_id: entry(payload.product_batch_id, k) ?? null,
    imei_number: entry(payload.imei_number, k) ?? '',
  }
}

// The payload as stored and sent: `local_sale_id` set to the local id, as its last field.
function with_local_id(payload: Record<string, unknown>, id: string): Record<string, unknown> {
  const stored: Record<string, unknown> = { ...payload }
  delete stored.local_sale_id
  stored.local_sale_id = id
  return stored
}

export async function create_local_sale(sale: NewLocalSale): Promise<string> {
  const id = crypto.randomUUID()
  const time = now_iso()
  const payload = with_local_id(sale.payload, id)
  const payload_json = JSON.stringify(payload)

  await with_transaction(async (db) => {
    await db.execute(
      `INSERT INTO sales (${SALE_COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [
        id,
        null,
        String(sale.tenant_id),
        String(sale.domain),
        number_or_null(payload.warehouse_id),
        customer_of(payload.customer_id),
        number_or(payload.total_qty, 0),
        number_or(payload.total_price, 0),
        number_or(payload.grand_total, 0),
        number_or(payload.paid_amount, 0),
        text_or_null(payload.payment_mode),
        number_or(payload.payment_status, 0),
        number_or(payload.sale_status, 0),
        text_or_null(payload.payment_note),
        payload_json,
        'pending',
        time,
        time,
        null,
      ],
    )

    const product_ids = Array.isArray(payload.product_id) ? payload.product_id : []
    for (let k = 0; k < product_ids.length; k++) {
      const line = line_of(payload, k)
      await db.execute(
        'INSERT INTO sale_items (sale_id, product_id, quantity, unit_price, subtotal, payload, created_at) ' +
          'VALUES (?, ?, ?, ?, ?, ?, ?)',
        [id, line.product_id, line.qty, line.net_unit_price, line.subtotal, JSON.stringify(line), time],
      )
    }

    await db.execute(
      'INSERT INTO sync_queue (entity_type, entity_id, operation, payload, status, retry_count, last_error, ' +
        'created_at, updated_at, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
      [ENTITY_SALE, id, 'create', payload_json, 'pending', 0, null, time, time, null],
    )
  })

  console.log('Local sale created:', id)
  return id
}

// Oldest first; the row id only keeps equal times in a stable order.
export async function get_pending_sales(): Promise<LocalSale[]> {
  const db = await get_database()
  return db.select<LocalSale>(
    `SELECT ${SALE_COLUMNS} FROM sales WHERE sync_status = ? ORDER BY created_at ASC, rowid ASC`,
    ['pending'],
  )
}

export async function mark_sale_syncing(id: string): Promise<void> {
  const db = await get_database()
  const time = now_iso()
  await db.execute('UPDATE sales SET sync_status = ?, updated_at = ? WHERE id = ?', ['syncing', time, id])
  await db.execute(
    'UPDATE sync_queue SET status = ?, updated_at = ? WHERE entity_type = ? AND entity_id = ? AND status <> ?',
    ['syncing', time, ENTITY_SALE, id, 'synced'],
  )
}

export async function mark_sale_synced(id: string, server_id: number | null = null): Promise<void> {
  const db = await get_database()
  const time = now_iso()
  await db.execute('UPDATE sales SET sync_status = ?, server_id = ?, synced_at = ?, updated_at = ? WHERE id = ?', [
    'synced',
    server_id,
    time,
    time,
    id,
  ])
  await db.execute(
    'UPDATE sync_queue SET status = ?, last_error = ?, synced_at = ?, updated_at = ? ' +
      'WHERE entity_type = ? AND entity_id = ?',
    ['synced', null, time, time, ENTITY_SALE, id],
  )
}

// Whether a failure puts the sale back in line or ends its road.
export enum Retryable {
  Yes = 'yes',
  No = 'no',
}

export async function mark_sale_sync_error(id: string, text: string, retryable = Retryable.Yes): Promise<void> {
  const db = await get_database()
  const time = now_iso()
  const state: SyncStatus = retryable === Retryable.Yes ? 'pending' : 'failed'
  await db.execute('UPDATE sales SET sync_status = ?, updated_at = ? WHERE id = ?', [state, time, id])
  await db.execute(
    'UPDATE sync_queue SET status = ?, retry_count = retry_count + 1, last_error = ?, updated_at = ? ' +
      'WHERE entity_type = ? AND entity_id = ?',
    [state, text, time, ENTITY_SALE, id],
  )
}

export async function reset_syncing_sales(): Promise<void> {
  const db = await get_database()
  const time = now_iso()
  await db.execute('UPDATE sales SET sync_status = ?, updated_at = ? WHERE sync_status = ?', [
    'pending',
    time,
    'syncing',
  ])
  await db.execute('UPDATE sync_queue SET status = ?, updated_at = ? WHERE status = ?', ['pending', time, 'syncing'])
}

// The sale a reprint prints: this store's latest accepted sale that has a back-office id.
export async function get_last_synced_sale(tenant_id: string, domain: string): Promise<LocalSale | null> {
  const db = await get_database()
  const rows = await db.select<LocalSale>(
    `SELECT ${SALE_COLUMNS} FROM sales WHERE tenant_id = ? AND domain = ? AND sync_status = ? ` +
      'AND server_id IS NOT NULL ORDER BY synced_at DESC, updated_at DESC LIMIT 1',
    [String(tenant_id), String(domain), 'synced'] satisfies SqlValue[],
  )
  return rows[0] ?? null
}
