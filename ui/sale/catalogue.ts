// How a sale reads the catalogue records the back office sends: the derived
// values of a product, the products of a warehouse, the category chips and
// the search. Pure functions; the sale screen recomputes them whenever their
// inputs change.
import type { Category, Product } from '../api'
import { filled_text, finite_or_zero, is_present, same_id, text_or_empty } from '../values/loose'

export const UNNAMED_PRODUCT = 'منتج'

type Loose = Record<string, unknown>

// The first of the keys whose value is present (0 and the empty text count).
function first_present(record: Loose, keys: readonly string[]): unknown {
  for (const key of keys) if (is_present(record[key])) return record[key]
  return undefined
}

export function product_display_name(product: Product): string {
  return filled_text(product.name) ?? filled_text(product.title) ?? UNNAMED_PRODUCT
}

export function product_price(product: Product): number {
  const value = first_present(product, ['price', 'sale_price', 'net_unit_price'])
  return value === undefined ? 0 : finite_or_zero(value)
}

export function product_category_id(product: Product): unknown {
  if (is_present(product.category_id)) return product.category_id
  const category = product.category
  return category && is_present(category.id) ? category.id : null
}

// Stock that is not a finite number counts as 0, so a line never loses its limit.
export function stock_in_warehouse(product: Product, warehouse_id: unknown): number {
  if (!is_present(warehouse_id)) return 0
  const entries = Array.isArray(product.warehouses) ? product.warehouses : []
  for (const entry of entries) {
    if (!entry || typeof entry !== 'object') continue
    const id = is_present(entry.warehouse_id) ? entry.warehouse_id : entry.id
    if (!same_id(id, warehouse_id)) continue
    const stock = first_present(entry, ['qty', 'quantity', 'stock'])
    return stock === undefined ? 0 : finite_or_zero(stock)
  }
  return 0
}

export function is_stocked_in(product: Product, warehouse_id: unknown): boolean {
  const entries = Array.isArray(product.warehouses) ? product.warehouses : []
  return entries.some(
    (entry) =>
      !!entry && typeof entry === 'object' && same_id(is_present(entry.warehouse_id) ? entry.warehouse_id : entry.id, warehouse_id),
  )
}

// "https://", the store's host, "/images/product/small/" and the first file
// name of the comma-separated `image` field.
export function product_image_url(image: unknown, domain: string): string {
  const files = filled_text(image)
  if (files === null) return ''
  const file = files
    .split(',')
    .map((piece) => piece.trim())
    .find((piece) => piece !== '')
  if (!file) return ''
  const host = domain.replace(/^https?:\/\//, '').replace(/\/$/, '')
  if (host === '') return ''
  return `https://${host}/images/product/small/${file}`
}

// `name`, else `title`, trimmed: both whether a chip is shown and what it reads.
export function category_label(category: Category): string {
  const name = filled_text(category.name)?.trim()
  if (name) return name
  return filled_text(category.title)?.trim() ?? ''
}

function is_active(category: Category): boolean {
  return !is_present(category.is_active) || Number(category.is_active) === 1
}

// The chips: active, named categories that one of the warehouse's products belongs to.
export function visible_categories(categories: readonly Category[], warehouse_products: readonly Product[]): Category[] {
  const used = new Set<string>()
  for (const product of warehouse_products) {
    const id = product_category_id(product)
    if (is_present(id)) used.add(String(id))
  }
  return categories.filter(
    (category) => category_label(category) !== '' && is_active(category) && used.has(text_or_empty(category.id)),
  )
}

// What the search looks at, lower-cased once per list instead of once per
// keystroke: the name, the code and the barcode, joined by a character no
// one types, so one look-up serves all three.
export interface SearchEntry {
  product: Product
  haystack: string
  category: string | null
}

const FIELD_BREAK = '\u0000'

export function search_entries(products: readonly Product[]): SearchEntry[] {
  return products.map((product) => {
    const category = product_category_id(product)
    const fields = [product_display_name(product), text_or_empty(product.code), text_or_empty(product.barcode)]
    return {
      product,
      haystack: fields.join(FIELD_BREAK).toLowerCase(),
      category: is_present(category) ? String(category) : null,
    }
  })
}

// The products listed for a warehouse: those with an entry for it, whatever their stock.
export function warehouse_products(products: readonly Product[], warehouse_id: unknown): Product[] {
  if (!is_present(warehouse_id)) return []
  return products.filter((product) => is_stocked_in(product, warehouse_id))
}

export function warehouse_entries(entries: readonly SearchEntry[], warehouse_id: unknown): SearchEntry[] {
  if (!is_present(warehouse_id)) return []
  return entries.filter((entry) => is_stocked_in(entry.product, warehouse_id))
}

export interface SearchQuery {
  // Trimmed and lower-cased.
  text: string
  category: string | null
}

export function search_query(search_text: string, category_filter: unknown): SearchQuery {
  return {
    text: search_text.trim().toLowerCase(),
    category: is_present(category_filter) ? String(category_filter) : null,
  }
}

// The matches of a query lie among the matches of any query it extends, so
// typing on narrows the last result instead of the whole catalogue.
export function narrows(query: SearchQuery, earlier: SearchQuery): boolean {
  return query.category === earlier.category && query.text.startsWith(earlier.text)
}

// Search in the name, the code and the barcode; `product_code` and
// `product_barcode` are not searched.
export function filter_entries(entries: readonly SearchEntry[], query: SearchQuery): SearchEntry[] {
  const { text, category } = query
  if (text === '' && category === null) return entries.slice()
  // A query holding the break itself must not match across two fields.
  const across = text.includes(FIELD_BREAK)
  const found: SearchEntry[] = []
  for (const entry of entries) {
    if (category !== null && entry.category !== category) continue
    if (text !== '') {
      const hit = across ? entry.haystack.split(FIELD_BREAK).some((field) => field.includes(text)) : entry.haystack.includes(text)
      if (!hit) continue
    }
    found.push(entry)
  }
  return found
}

// A warehouse's whole catalogue as one text, so that a keystroke is one
// native scan of it rather than a look-up per product.
export interface SearchIndex {
  entries: readonly SearchEntry[]
  // The entries' products, in the same order.
  products: readonly Product[]
  text: string
  // Where each entry's haystack starts in `text`.
  starts: Int32Array
}

const ENTRY_BREAK = '\u0001'

// Below this many candidates the plain loop is as quick as the scan.
const SCAN_FROM = 2000

export function search_index(entries: readonly SearchEntry[]): SearchIndex {
  const starts = new Int32Array(entries.length)
  let at = 0
  entries.forEach((entry, k) => {
    starts[k] = at
    at += entry.haystack.length + ENTRY_BREAK.length
  })
  return {
    entries,
    products: entries.map((entry) => entry.product),
    text: entries.map((entry) => entry.haystack).join(ENTRY_BREAK),
    starts,
  }
}

// The entry whose haystack holds position `at`, searching from entry `from` on.
function entry_at(starts: Int32Array, from: number, at: number): number {
  if (from + 1 >= starts.length || starts[from + 1] > at) return from
  let low = from + 1
  let high = starts.length - 1
  while (low < high) {
    const middle = (low + high + 1) >> 1
    if (starts[middle] <= at) low = middle
    else high = middle - 1
  }
  return low
}

// The entries matching `query`, in catalogue order. `within` (the matches of
// a query this one extends) is searched instead when it is small. A query
// that keeps every entry answers the index's own list, not a copy.
export function search_matches(
  index: SearchIndex,
  query: SearchQuery,
  within: readonly SearchEntry[] | null,
): readonly SearchEntry[] {
  const { text, category } = query
  if (text === '' && category === null) return index.entries
  if (within !== null && within.length < SCAN_FROM) return filter_entries(within, query)
  if (text === '' || text.includes(FIELD_BREAK) || text.includes(ENTRY_BREAK)) return filter_entries(index.entries, query)
  const { entries, starts } = index
  const found: SearchEntry[] = []
  let k = 0
  let at = index.text.indexOf(text)
  while (at !== -1) {
    k = entry_at(starts, k, at)
    const entry = entries[k]
    if (category === null || entry.category === category) found.push(entry)
    k += 1
    if (k >= entries.length) break
    at = index.text.indexOf(text, starts[k])
  }
  return found
}

// The products of a search's matches. Matches are taken in index order, so
// as many matches as entries are the whole list: its products are shared.
export function matched_products(index: SearchIndex, found: readonly SearchEntry[]): readonly Product[] {
  return found.length === index.entries.length ? index.products : found.map((entry) => entry.product)
}
