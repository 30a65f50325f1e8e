// Readers for numbers as the back office and the screens' fields give them:
// JSON numbers, numeric texts, or nothing at all.
import { format_amount } from '../../receipt/format'

// Every amount on the sale screen and in its dialogs: two decimals, an exact
// tie away from zero.
export const format_two_decimals = format_amount

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/

// A number, or a text holding a decimal number; anything else is NaN.
export function number_or_nan(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value === 'string') {
    const text = value.trim()
    return DECIMAL.test(text) ? Number(text) : Number.NaN
  }
  return Number.NaN
}

// A quantity or amount that counts as 0 unless it is a finite number.
export function finite_or_zero(value: unknown): number {
  const n = number_or_nan(value)
  return Number.isFinite(n) ? n : 0
}

// Ids arrive as numbers or texts; two ids are the same when both read as the
// same finite number. Missing ids never match anything.
export function same_id(a: unknown, b: unknown): boolean {
  const x = number_or_nan(a)
  return Number.isFinite(x) && x === number_or_nan(b)
}

// What a number field's text reads as: an empty field is 0, anything that is
// no decimal number is NaN.
export function field_number(text: string): number {
  return text.trim() === '' ? 0 : number_or_nan(text)
}

// Sums and products of amounts without the binary noise of doubles
// (1.10 × 3 is 3.3, not 3.3000000000000003): fifteen significant digits
// are all a double holds exactly.
export function clean_amount(value: number): number {
  return Number.isFinite(value) ? Number(value.toPrecision(15)) : value
}

// A present value: neither missing nor null.
export function is_present(value: unknown): boolean {
  return value !== undefined && value !== null
}
