// The catalogue as the back office last sent it. Each record is kept whole as
// JSON in `payload`; a few keys are copied into columns for ordering and
// look-ups (the table below). The tables are shared by every store signed in
// on the machine, so they hold one store's catalogue at a time: the store
// named by a setting, emptied when another store signs in.
import type { Category, Customer, Product, Warehouse } from '../api'
import type { SqlValue } from '../platform/sql'
import { now_iso } from './clock'
import { get_database, with_transaction, type Transaction } from './database'
import { read_setting, write_setting } from './settings'

type CatalogueRecord = { [key: string]: unknown }

// The first key whose value is present and not null; an empty text counts as present.
function first_present(record: CatalogueRecord, keys: readonly string[]): unknown {
  for (const key of keys) {
    const value = record[key]
    if (value !== undefined && value !== null) return value
  }
  return undefined
}

// Only text, numbers and null cross the SQL service.
function sql_value(value: unknown): SqlValue {
  if (value === undefined || value === null) return null
  if (typeof value === 'string' || typeof value === 'number') return value
  if (typeof value === 'boolean') return value ? 1 : 0
  return JSON.stringify(value)
}

function text_or(record: CatalogueRecord, keys: readonly string[], fallback: SqlValue): SqlValue {
  const value = first_present(record, keys)
  return value === undefined ? fallback : sql_value(value)
}

// SQLite's integer key is signed 64-bit: [-2^63, 2^63). Both bounds are
// exact as doubles.
const KEY_LIMIT = 2 ** 63

// A number, or a text holding a decimal number, as the screens read ids.
const DECIMAL_TEXT = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/

// The id as the table's integer key, or null when it cannot be one. A missing
// id would be given a made-up row id and pile up on every refresh; a fraction
// or a number out of range (1.5, "12.5", 1e300, 2^63) fails the whole
// statement with "datatype mismatch"; a hex text, a boolean or a list would
// land on another record's row. Ids above 2^53 are the doubles the JSON
// reader made of them, as the screens compare them; distinct doubles keep
// distinct rows.
function record_id(record: CatalogueRecord): number | null {
  const raw = record.id
  let id: number
  if (typeof raw === 'number') id = raw
  else if (typeof raw === 'string' && DECIMAL_TEXT.test(raw.trim())) id = Number(raw.trim())
  else return null
  return Number.isInteger(id) && id >= -KEY_LIMIT && id < KEY_LIMIT ? id : null
}

function price_of(record: CatalogueRecord): number | null {
  const value = first_present(record, ['price', 'sale_price', 'net_unit_price'])
  if (value === undefined) return 0
  const price = typeof value === 'number' ? value : Number(value)
  return Number.isFinite(price) ? price : null
}

function category_of(record: CatalogueRecord): SqlValue {
  const direct = record.category_id
  if (direct !== undefined && direct !== null) return sql_value(direct)
  const category = record.category
  if (category && typeof category === 'object') {
    const nested = (category as CatalogueRecord).id
    if (nested !== undefined && nested !== null) return sql_value(nested)
  }
  return null
}

interface CacheTable {
  table: string
  // Columns between `id` and `payload`, with how each is filled.
  columns: ReadonlyArray<[string, (record: CatalogueRecord) => SqlValue]>
}

const CATEGORIES: CacheTable = {
  table: 'categories',
  columns: [['name', (r) => text_or(r, ['name', 'title'], '')]],
}

const WAREHOUSES: CacheTable = {
  table: 'warehouses',
  columns: [['name', (r) => text_or(r, ['name'], '')]],
}

const CUSTOMERS: CacheTable = {
  table: 'customers',
  columns: [
    ['name', (r) => text_or(r, ['name', 'company_name'], '')],
    ['phone', (r) => text_or(r, ['phone_number', 'phone'], null)],
    ['email', (r) => text_or(r, ['email'], null)],
  ],
}

const PRODUCTS: CacheTable = {
  table: 'products',
  columns: [
    ['name', (r) => text_or(r, ['name', 'title'], '')],
    ['code', (r) => text_or(r, ['code', 'product_code'], null)],
    ['barcode', (r) => text_or(r, ['barcode', 'product_barcode'], null)],
    ['price', price_of],
    ['category_id', category_of],
  ],
}

// Rows per statement: one bridge call carries many records, far under
// SQLite's limit of bound values.
const ROWS_PER_STATEMENT = 100

// Exists only inside a caching transaction (created after BEGIN, dropped
// before COMMIT). SQLite ends a transaction by itself on some failures (disk
// full, I/O error); the statements already sent after the failing one then
// name a missing table and fail instead of each committing on its own. The
// table stays empty, so the condition it adds to the upsert always holds.
const GUARD_TABLE = 'catalogue_cache_guard'

function upsert_statement({ table, columns }: CacheTable, rows: number): string {
  const names = ['id', ...columns.map(([name]) => name), 'payload', 'updated_at']
  const markers = `(${names.map(() => '?').join(', ')})`
  const updates = names
    .slice(1)
    .map((name) => `${name} = excluded.${name}`)
    .join(', ')
  return (
    `INSERT INTO ${table} (${names.join(', ')}) VALUES ${Array<string>(rows).fill(markers).join(', ')} ` +
    `ON CONFLICT(id) DO UPDATE SET ${updates} WHERE NOT EXISTS (SELECT 1 FROM temp.${GUARD_TABLE})`
  )
}

type RowValues = SqlValue[]

// The row of a record, or null for one without a usable id, which is skipped
// with a warning (its id only: customer records hold names and phones), so
// one bad record never keeps the rest of the list from the cache.
function row_of(spec: CacheTable, record: CatalogueRecord, now: string): RowValues | null {
  const id = record_id(record)
  if (id === null) {
    console.warn('Catalogue record without a 64-bit integer id skipped:', { table: spec.table, id: record.id ?? null })
    return null
  }
  return [id, ...spec.columns.map(([, fill]) => fill(record)), JSON.stringify(record), now]
}

// Statements sent ahead of their answers. The service always has the next
// one to run, while neither side holds the whole list as statements at once
// (tens of thousands of products are megabytes of them), and the page's
// thread is free between them.
const STATEMENTS_IN_FLIGHT = 4

// The records' rows in list order, ROWS_PER_STATEMENT to a statement, each
// statement's values made just before it is sent. Fails with the first failing
// statement's failure once every answer sent is in; none is sent after it.
async function send_rows(tx: Transaction, spec: CacheTable, records: readonly CatalogueRecord[], now: string): Promise<number> {
  const full = upsert_statement(spec, ROWS_PER_STATEMENT)
  const in_flight = new Set<Promise<unknown>>()
  let failure: { reason: unknown } | null = null
  let sent_rows = 0
  let next = 0
  while (next < records.length && failure === null) {
    const values: SqlValue[] = []
    let rows = 0
    for (; next < records.length && rows < ROWS_PER_STATEMENT; next++) {
      const row = row_of(spec, records[next], now)
      if (row === null) continue
      for (const value of row) values.push(value)
      rows++
    }
    if (rows === 0) break
    const answer: Promise<unknown> = tx
      .execute(rows === ROWS_PER_STATEMENT ? full : upsert_statement(spec, rows), values)
      .catch((reason: unknown) => {
        failure ??= { reason }
      })
      .finally(() => in_flight.delete(answer))
    in_flight.add(answer)
    sent_rows += rows
    if (in_flight.size >= STATEMENTS_IN_FLIGHT) await Promise.race(in_flight)
  }
  await Promise.all(in_flight)
  if (failure !== null) throw (failure as { reason: unknown }).reason
  return sent_rows
}

// One transaction for the whole list. A failure (a locked file, a full disk,
// a refused record) rolls it all back: the cache keeps the lists it held
// before, never a part of this one that would pass for the whole catalogue at
// the next start.
async function cache_records(spec: CacheTable, records: readonly CatalogueRecord[]): Promise<void> {
  const now = now_iso()
  // A list of nothing but records without a usable id writes nothing at all.
  const first = records.findIndex((record) => record_id(record) !== null)
  if (first === -1) {
    for (const record of records) row_of(spec, record, now)
    return
  }
  await with_transaction(async (tx) => {
    await tx.execute(`CREATE TEMP TABLE ${GUARD_TABLE} (unused)`)
    await send_rows(tx, spec, records, now)
    await tx.execute(`DROP TABLE temp.${GUARD_TABLE}`)
  })
}

// Ordered by name in plain byte order (SQLite's BINARY collation); equal
// names by id so the order is stable. Any unreadable payload fails the load.
async function load_records<T>(spec: CacheTable, limit: number | null = null): Promise<T[]> {
  const db = await get_database()
  const order = `SELECT payload FROM ${spec.table} ORDER BY name, id`
  // The payloads come as the records they hold: read once, not as texts parsed again.
  const query = limit === null ? order : `${order} LIMIT ?`
  const rows = await db.select<{ payload: T }>(query, limit === null ? [] : [limit], ['payload'])
  return rows.map((row) => row.payload)
}

// The tenant id of the store whose catalogue the tables hold.
export const CATALOGUE_STORE_KEY = 'catalogue_tenant_id'

const CACHE_TABLES = [CATEGORIES, WAREHOUSES, CUSTOMERS, PRODUCTS]

// Called before a store's session is stored. When the tables hold another
// store's catalogue, or one whose store was never recorded, they are emptied,
// and the store is recorded in the same transaction: an offline sale never
// shows another store's warehouses, products or customers.
export async function claim_catalogue_cache(tenant_id: string): Promise<void> {
  const emptied = await with_transaction(async (tx) => {
    if ((await read_setting(tx, CATALOGUE_STORE_KEY)) === tenant_id) return false
    for (const { table } of CACHE_TABLES) await tx.execute(`DELETE FROM ${table}`, [])
    await write_setting(tx, CATALOGUE_STORE_KEY, tenant_id)
    return true
  })
  if (emptied) console.info('Catalogue cache emptied for another store:', tenant_id)
}

export const cache_categories = (records: readonly Category[]): Promise<void> => cache_records(CATEGORIES, records)
export const cache_warehouses = (records: readonly Warehouse[]): Promise<void> => cache_records(WAREHOUSES, records)
export const cache_customers = (records: readonly Customer[]): Promise<void> => cache_records(CUSTOMERS, records)
export const cache_products = (records: readonly Product[]): Promise<void> => cache_records(PRODUCTS, records)

export const load_cached_categories = (): Promise<Category[]> => load_records<Category>(CATEGORIES)
export const load_cached_warehouses = (): Promise<Warehouse[]> => load_records<Warehouse>(WAREHOUSES)
export const load_cached_customers = (): Promise<Customer[]> => load_records<Customer>(CUSTOMERS)
export const load_cached_products = (): Promise<Product[]> => load_records<Product>(PRODUCTS)
// The first `count` of the same list: a large catalogue takes a second or two
// to cross the bridge, while a screenful is there at once.
export const load_first_cached_products = (count: number): Promise<Product[]> => load_records<Product>(PRODUCTS, count)
