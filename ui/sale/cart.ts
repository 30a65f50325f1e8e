// The cart: its line record, the rules a line keeps and the totals.
import type { Product } from '../api'
import { finite_or_zero, same_id } from '../values/loose'
import { product_price, stock_in_warehouse } from './catalogue'
import { clean_amount } from './money'

export const CART_TEXTS = {
  choose_warehouse_first: 'اختر المستودع أولاً',
  not_in_warehouse: 'المنتج غير متوفر في المستودع المحدد',
  stock_limit: 'الكمية المتوفرة',
} as const

// A copy of the product as the catalogue held it when the line was made,
// with the line's own unit price, quantity and warehouse. At most one line
// per product id.
export type CartLine = Product & {
  price: number
  quantity: number
  warehouse_id: number
}

// The copy keeps its own stock list, so a reload of the catalogue changes
// neither the line nor its limit. `product` is a plain record, not a
// reactive proxy of one.
export function new_cart_line(product: Product, warehouse_id: number): CartLine {
  const copy = structuredClone(product) as Product
  return { ...copy, price: product_price(product), quantity: 1, warehouse_id }
}

// "الكمية المتوفرة 3": the stock as a plain number.
export function stock_limit_text(stock: number): string {
  return `${CART_TEXTS.stock_limit} ${String(stock)}`
}

// The first line asking for more than its stock in the warehouse, read from
// the line's own copy of its product.
export function line_over_stock(lines: readonly CartLine[], warehouse_id: unknown): CartLine | undefined {
  return lines.find((line) => line.quantity > stock_in_warehouse(line, warehouse_id))
}

// Whether a line was made in another warehouse than this one.
export function has_line_from_other_warehouse(lines: readonly CartLine[], warehouse_id: unknown): boolean {
  return lines.some((line) => !same_id(line.warehouse_id, warehouse_id))
}

export function line_subtotal(line: CartLine): number {
  return clean_amount(finite_or_zero(line.price) * finite_or_zero(line.quantity))
}

export function total_qty_of(lines: readonly CartLine[]): number {
  return lines.reduce((sum, line) => sum + finite_or_zero(line.quantity), 0)
}

// The sum of the lines; with no tax, discount or rounding it is also the grand total.
export function grand_total_of(lines: readonly CartLine[]): number {
  return clean_amount(lines.reduce((sum, line) => sum + line_subtotal(line), 0))
}
