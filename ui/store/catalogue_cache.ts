// The catalogue as the back office last sent it. Each record is kept whole as
// JSON in `payload`; a few keys are copied into columns for ordering and
// look-ups (the table below). Shared by every store signed in on the machine.
import type { Category, Customer, Product, Warehouse } from '../api'
import type { SqlValue } from '../platform/sql'
import { now_iso } from './clock'
import { get_database } from './database'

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

// A record without a numeric id would be given a made-up row id by SQLite and
// pile up on every refresh, so it fails the call instead.
function record_id(record: CatalogueRecord): number {
  const id = Number(record.id)
  if (record.id === null || record.id === undefined || record.id === '' || !Number.isFinite(id)) {
    throw new Error(`cannot cache a record without a numeric id: ${JSON.stringify(record.id ?? null)}`)
  }
  return id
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

function upsert_statement({ table, columns }: CacheTable): string {
  const names = ['id', ...columns.map(([name]) => name), 'payload', 'updated_at']
  const markers = names.map(() => '?').join(', ')
  const updates = names
    .slice(1)
    .map((name) => `${name} = excluded.${name}`)
    .join(', ')
  return `INSERT INTO ${table} (${names.join(', ')}) VALUES (${markers}) ON CONFLICT(id) DO UPDATE SET ${updates}`
}

// One statement per record, in list order; a failure ends the call and the
// records before it stay cached.
async function cache_records(spec: CacheTable, records: readonly CatalogueRecord[]): Promise<void> {
  if (records.length === 0) return
  const db = await get_database()
  const now = now_iso()
  const statement = upsert_statement(spec)
  for (const record of records) {
    const values: SqlValue[] = [
      record_id(record),
      ...spec.columns.map(([, fill]) => fill(record)),
      JSON.stringify(record),
      now,
    ]
    await db.execute(statement, values)
  }
}

// Ordered by name in plain byte order (SQLite's BINARY collation); equal
// names by id so the order is stable. Any unreadable payload fails the load.
async function load_records<T>(spec: CacheTable): Promise<T[]> {
  const db = await get_database()
  const rows = await db.select<{ payload: string }>(`SELECT payload FROM ${spec.table} ORDER BY name, id`, [])
  return rows.map((row) => JSON.parse(row.payload) as T)
}

export const cache_categories = (records: readonly Category[]): Promise<void> => cache_records(CATEGORIES, records)
export const cache_warehouses = (records: readonly Warehouse[]): Promise<void> => cache_records(WAREHOUSES, records)
export const cache_customers = (records: readonly Customer[]): Promise<void> => cache_records(CUSTOMERS, records)
export const cache_products = (records: readonly Product[]): Promise<void> => cache_records(PRODUCTS, records)

export const load_cached_categories = (): Promise<Category[]> => load_records<Category>(CATEGORIES)
export const load_cached_warehouses = (): Promise<Warehouse[]> => load_records<Warehouse>(WAREHOUSES)
export const load_cached_customers = (): Promise<Customer[]> => load_records<Customer>(CUSTOMERS)
export const load_cached_products = (): Promise<Product[]> => load_records<Product>(PRODUCTS)
