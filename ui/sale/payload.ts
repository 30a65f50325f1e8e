// The sale as it is stored locally and posted to the back office: one JSON
// object whose keys keep this order. The ledger adds `local_sale_id` last.
import type { GiftCard, SalePayload } from '../api'
import { filled_text, finite_or_zero, is_present, number_or_nan, text_or_empty } from '../values/loose'
import type { CartLine } from './cart'
import { clean_amount, shown_cents } from './money'

export type PaymentMode = 'Cash' | 'Credit Card' | 'Gift Card' | 'Deposit'

export const PAYMENT_MODES: readonly PaymentMode[] = ['Cash', 'Credit Card', 'Gift Card', 'Deposit']

export interface SaleInput {
  warehouse_id: unknown
  customer_id: unknown
  lines: readonly CartLine[]
  total_qty: number
  // The lines' sum, which is also the amount due: no tax, discount or shipping is added.
  grand_total: number
  paid_amount: number
  payment_mode: PaymentMode
  payment_note: string
  gift_card_number: string
  verified_gift_card: GiftCard | null
}

// 4 paid in full, 2 partly paid, 1 nothing paid; compared as shown.
export function payment_status(paid: number, grand_total: number): number {
  const paid_cents = shown_cents(paid)
  if (paid_cents >= shown_cents(grand_total)) return 4
  return paid_cents > 0 ? 2 : 1
}

function line_qty(line: CartLine): number {
  const qty = finite_or_zero(line.quantity)
  return qty === 0 ? 1 : qty
}

export function sale_payload_of(sale: SaleInput): SalePayload {
  const lines = sale.lines
  const gift_mode = sale.payment_mode === 'Gift Card'
  const code = sale.gift_card_number.trim()
  const card = sale.verified_gift_card
  return {
    warehouse_id: number_or_nan(sale.warehouse_id),
    customer_id: number_or_nan(sale.customer_id),
    product_id: lines.map((line) => number_or_nan(line.id)),
    qty: lines.map(line_qty),
    net_unit_price: lines.map((line) => finite_or_zero(line.price)),
    discount: lines.map(() => 0),
    tax_rate: lines.map(() => 0),
    tax: lines.map(() => 0),
    subtotal: lines.map((line) => clean_amount(finite_or_zero(line.price) * line_qty(line))),
    sale_unit: lines.map((line) => filled_text(line.sale_unit) ?? 'n/a'),
    product_code: lines.map((line) => text_or_empty(line.code)),
    product_batch_id: lines.map((line) => (is_present(line.product_batch_id) ? line.product_batch_id : null)),
    imei_number: lines.map((line) => text_or_empty(line.imei_number)),
    total_qty: sale.total_qty,
    total_price: sale.grand_total,
    grand_total: sale.grand_total,
    paid_amount: sale.paid_amount,
    sale_status: 1,
    payment_status: payment_status(sale.paid_amount, sale.grand_total),
    payment_mode: sale.payment_mode,
    payment_note: sale.payment_note,
    gift_card_id: gift_mode && card ? number_or_nan(card.id) : null,
    gift_card_code: gift_mode && code !== '' ? code : null,
  }
}
