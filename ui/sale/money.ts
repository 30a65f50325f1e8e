// Amounts as the cashier sees them. The screen and the payment dialog show
// every amount with two decimals, so the checks compare what is shown: a
// cashier who types the shown 3.30 for 1.10 × 3 is not refused over binary noise.
import { format_amount } from '../values/decimal'

// Sums and products of amounts without the binary noise of doubles
// (1.10 × 3 is 3.3, not 3.3000000000000003): fifteen significant digits
// are all a double holds exactly.
export function clean_amount(value: number): number {
  return Number.isFinite(value) ? Number(value.toPrecision(15)) : value
}

// An amount in whole cents, rounded as it is shown.
export function shown_cents(amount: number): number {
  return Math.round(Number(format_amount(amount)) * 100)
}

// max(0, a − b) at two decimals; 0 when either is no finite number.
export function shown_excess(a: number, b: number): number {
  if (!Number.isFinite(a) || !Number.isFinite(b)) return 0
  return Math.max(0, shown_cents(a) - shown_cents(b)) / 100
}
