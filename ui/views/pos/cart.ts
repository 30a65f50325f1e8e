// The cart's line record and its totals.
import { toRaw } from 'vue'
import type { Product } from '../../api'
import { clean_amount, finite_or_zero } from '../shared/numbers'
import { product_price } from './catalogue'

// A copy of the product as the catalogue held it when the line was made,
// with the line's own unit price, quantity and warehouse. At most one line
// per product id.
export type CartLine = Product & {
  price: number
  quantity: number
  warehouse_id: number
}

// The copy keeps its own stock list, so a reload of the catalogue changes
// neither the line nor its limit.
export function new_cart_line(product: Product, warehouse_id: number): CartLine {
  const copy = structuredClone(toRaw(product)) as Product
  return { ...copy, price: product_price(product), quantity: 1, warehouse_id }
}

export function line_subtotal(line: CartLine): number {
  return clean_amount(finite_or_zero(line.price) * finite_or_zero(line.quantity))
}

export function cart_total_qty(lines: readonly CartLine[]): number {
  return lines.reduce((sum, line) => sum + finite_or_zero(line.quantity), 0)
}

export function cart_total_price(lines: readonly CartLine[]): number {
  return clean_amount(lines.reduce((sum, line) => sum + line_subtotal(line), 0))
}
