// Amounts as the cashier sees them. The dialog shows every amount with two
// decimals, so the checks compare what is shown: a cashier who types the
// shown 3.30 for 1.10 × 3 is not refused over binary noise.
import { field_number, format_two_decimals } from '../../shared/numbers'

// An amount in whole cents, rounded as it is shown.
export function shown_cents(amount: number): number {
  return Math.round(Number(format_two_decimals(amount)) * 100)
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
