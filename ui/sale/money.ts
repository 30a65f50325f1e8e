// Amounts as the cashier sees them. The screen and the payment dialog show
// every amount with two decimals, so the checks compare what is shown: a
// cashier who types the shown 3.30 for 1.10 × 3 is not refused over binary noise.
import { format_amount } from '../values/decimal'
import { number_or_nan } from '../values/loose'

// Sums and products of amounts without the binary noise of doubles
// (1.10 × 3 is 3.3, not 3.3000000000000003): fifteen significant digits
// are all a double holds exactly.
export function clean_amount(value: number): number {
  return Number.isFinite(value) ? Number(value.toPrecision(15)) : value
}

// What a number field's text reads as: an empty field is 0, anything that is
// no decimal number is NaN.
export function field_number(text: string): number {
  return text.trim() === '' ? 0 : number_or_nan(text)
}

// An amount in whole cents, rounded as it is shown.
export function shown_cents(amount: number): number {
  return Math.round(Number(format_amount(amount)) * 100)
}

// What the paid-amount field holds: an empty field is 0; anything that is no
// finite number stays NaN or infinite, and confirming refuses it.
export function paid_amount_of(entered: unknown): number {
  if (entered === '' || entered === null || entered === undefined) return 0
  if (typeof entered === 'number') return entered
  return typeof entered === 'string' ? field_number(entered) : Number.NaN
}

// max(0, a − b) at two decimals; 0 when either is no finite number.
export function shown_excess(a: number, b: number): number {
  if (!Number.isFinite(a) || !Number.isFinite(b)) return 0
  return Math.max(0, shown_cents(a) - shown_cents(b)) / 100
}
