import { describe, expect, it } from 'vitest'
import type { Product } from '../api'
import { format_amount } from '../values/decimal'
import { grand_total_of, new_cart_line, total_qty_of } from './cart'
import {
  category_label,
  filter_entries,
  matched_products,
  narrows,
  product_display_name,
  product_image_url,
  product_price,
  search_entries,
  search_index,
  search_matches,
  search_query,
  stock_in_warehouse,
  visible_categories,
  warehouse_entries,
} from './catalogue'

const product = (fields: Record<string, unknown>): Product => ({ id: 1, ...fields }) as Product

describe('what the screen reads of a product', () => {
  it.each([
    [{ name: 'قهوة', title: 'x' }, 'قهوة'],
    [{ name: '', title: 'شاي' }, 'شاي'],
    [{ name: null, title: '' }, 'منتج'],
    [{}, 'منتج'],
  ])('display name of %j is %s', (fields, name) => {
    expect(product_display_name(product(fields))).toBe(name)
  })

  it.each([
    [{ price: 0, sale_price: 9 }, 0],
    [{ price: null, sale_price: '12.5' }, 12.5],
    [{ net_unit_price: 3 }, 3],
    [{}, 0],
    [{ price: 'abc' }, 0],
  ])('price of %j is %d', (fields, price) => {
    expect(product_price(product(fields))).toBe(price)
  })

  it.each([
    ['first entry of the warehouse, qty', [{ warehouse_id: 2, qty: 7 }, { warehouse_id: 2, qty: 9 }], 2, 7],
    ['id when warehouse_id is missing, text ids', [{ id: '2', quantity: '4' }], 2, 4],
    ['stock as the last fallback', [{ warehouse_id: 2, stock: 3 }], '2', 3],
    ['no entry for the warehouse', [{ warehouse_id: 1, qty: 5 }], 2, 0],
    ['no warehouse chosen', [{ warehouse_id: 2, qty: 5 }], null, 0],
    ['stock that is no finite number', [{ warehouse_id: 2, qty: 'lots' }], 2, 0],
    ['no stock field', [{ warehouse_id: 2 }], 2, 0],
  ])('stock: %s', (_, warehouses, warehouse_id, stock) => {
    expect(stock_in_warehouse(product({ warehouses }), warehouse_id)).toBe(stock)
  })

  it.each([
    ['a.png', 'demo.example', 'https://demo.example/images/product/small/a.png'],
    [' , b.png,c.png', 'demo.example', 'https://demo.example/images/product/small/b.png'],
    ['a.png', 'https://demo.example/', 'https://demo.example/images/product/small/a.png'],
    ['a.png', 'http://demo.example', 'https://demo.example/images/product/small/a.png'],
    ['', 'demo.example', ''],
    [' , ', 'demo.example', ''],
    ['a.png', '', ''],
  ])('picture of %j on %s', (image, domain, url) => {
    expect(product_image_url(image, domain)).toBe(url)
  })
})

describe('amounts', () => {
  it.each([
    [0.125, '0.13'],
    [-0.125, '-0.13'],
    [3.3000000000000003, '3.30'],
    [undefined, '0.00'],
  ])('%s is shown as %s', (value, text) => {
    expect(format_amount(value)).toBe(text)
  })

  it('totals carry no binary noise: 1.10 × 3 is 3.3', () => {
    const line = { ...new_cart_line(product({ price: 1.1 }), 1), quantity: 3 }
    const other = { ...new_cart_line(product({ id: 2, price: 0.1 }), 1), quantity: 2 }
    expect(grand_total_of([line])).toBe(3.3)
    expect(grand_total_of([line, other])).toBe(3.5)
    expect(total_qty_of([line, other])).toBe(5)
  })

  it('a cart line keeps its own copy of the product', () => {
    const source = product({ price: '4', warehouses: [{ warehouse_id: 1, qty: 2 }] })
    const line = new_cart_line(source, 1)
    source.warehouses![0].qty = 0
    expect(line.price).toBe(4)
    expect(stock_in_warehouse(line, 1)).toBe(2)
  })
})

describe('search and chips', () => {
  const products = [
    product({ id: 1, name: 'Arabic Coffee', code: 'xx-ab12-yy', category_id: 1, warehouses: [{ warehouse_id: 1, qty: 1 }] }),
    product({ id: 2, product_code: 'AB12', barcode: 628100, category: { id: 2 }, warehouses: [{ warehouse_id: 1, qty: 0 }] }),
    product({ id: 3, name: 'شاي', code: 77, category_id: 3, warehouses: [{ warehouse_id: 2, qty: 5 }] }),
  ]
  const entries = warehouse_entries(search_entries(products), 1)
  const ids = (found: Product[]) => found.map((p) => p.id)

  it.each([
    ['', null, [1, 2]],
    ['  AB12 ', null, [1]],
    ['COFFEE', null, [1]],
    ['منتج', null, [2]],
    ['6281', null, [2]],
    ['', 2, [2]],
    ['', '1', [1]],
    ['coffee', 2, []],
  ])('%j with category %j finds %j', (q, category, found) => {
    expect(ids(filter_entries(entries, search_query(q, category)).map((e) => e.product))).toEqual(found)
  })

  it('the scan of the whole catalogue finds what the plain loop finds', () => {
    const many = Array.from({ length: 3000 }, (_, k) =>
      product({
        id: k,
        name: k % 7 === 0 ? '' : `منتج رقم ${k} Tea`,
        code: k % 3 === 0 ? null : `C-${k}`,
        barcode: k % 5 === 0 ? 6280000 + k : undefined,
        category_id: k % 4,
        warehouses: [{ warehouse_id: 1, qty: 1 }],
      }),
    )
    const stocked = warehouse_entries(search_entries(many), 1)
    const index = search_index(stocked)
    for (const [text, category] of [['1', null], ['c-29', null], ['tea', 2], ['منتج', null], ['628000', 1], ['9 t', null], ['zz', null], ['', 3], ['', null]] as const) {
      const query = search_query(text, category)
      const expected = filter_entries(stocked, query).map((e) => e.product.id)
      expect(search_matches(index, query, null).map((e) => e.product.id)).toEqual(expected)
    }
    // A small earlier result is searched in place of the whole catalogue.
    const earlier = search_matches(index, search_query('c-29', null), null)
    const longer = search_query('c-299', null)
    expect(search_matches(index, longer, earlier)).toEqual(filter_entries(stocked, longer))
    expect(earlier.length).toBeLessThan(100)
  })

  it('the products of a search are those of its matches, in order; a search that keeps every product shares the list', () => {
    const many = Array.from({ length: 2500 }, (_, k) =>
      product({ id: k, name: `Tea ${k}`, code: k % 2 === 0 ? `E-${k}` : `O-${k}`, warehouses: [{ warehouse_id: 1, qty: 1 }] }),
    )
    const index = search_index(warehouse_entries(search_entries(many), 1))
    expect(index.products.map((p) => p.id)).toEqual(many.map((p) => p.id))
    for (const text of ['', 'TEA', ' t ']) {
      expect(matched_products(index, search_matches(index, search_query(text, null), null))).toBe(index.products)
    }
    const even = matched_products(index, search_matches(index, search_query('e-', null), null))
    expect(even.map((p) => p.id)).toEqual(many.filter((p) => Number(p.id) % 2 === 0).map((p) => p.id))
  })

  it('a query holding the field break does not match across fields', () => {
    expect(filter_entries(entries, search_query('coffee\u0000xx', null))).toEqual([])
  })

  it('a longer query narrows, a shorter one or another category does not', () => {
    const q = (text: string, category: unknown = null) => search_query(text, category)
    expect(narrows(q('ab1'), q('ab'))).toBe(true)
    expect(narrows(q('a'), q('ab'))).toBe(false)
    expect(narrows(q('ab1', 1), q('ab'))).toBe(false)
  })

  it('lists nothing without a warehouse, and a product stocked at 0 is listed', () => {
    expect(warehouse_entries(search_entries(products), null)).toEqual([])
    expect(entries.map((e) => e.product.id)).toEqual([1, 2])
  })

  it('shows active, named categories that the warehouse stocks', () => {
    const categories = [
      { id: 1, name: 'one', is_active: 1 },
      { id: '2', title: 'two' },
      { id: 3, name: 'three', is_active: 1 },
      { id: 4, name: '  ', is_active: 1 },
    ]
    const stocked = entries.map((e) => e.product)
    expect(visible_categories(categories, stocked).map((c) => c.id)).toEqual([1, '2'])
    expect(visible_categories([{ id: 1, name: 'one', is_active: 0 }], stocked)).toEqual([])
  })

  it.each([
    [{ name: ' one ', title: 'x' }, 'one'],
    [{ name: '   ', title: ' two ' }, 'two'],
    [{ name: '', title: 'three' }, 'three'],
    [{ name: ' ', title: ' ' }, ''],
    [{}, ''],
  ])('the chip of %j reads %j', (fields, label) => {
    expect(category_label({ id: 1, ...fields })).toBe(label)
  })
})
