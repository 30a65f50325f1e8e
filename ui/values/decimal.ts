// Numbers written as text: the shortest exact decimal, and amounts with two
// decimals.
import { number_or_nan } from './loose'

// The fewest digits that read back as the same number, never in exponent
// form: 12, 0.1, 12.5, 0.0000001.
export function shortest_decimal(n: number): string {
  const text = String(n)
  const match = /^(-?)(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(text)
  if (!match) return text
  const [, sign, whole, fraction = '', exponent] = match
  const digits = whole + fraction
  const point = whole.length + Number(exponent)
  if (point <= 0) return `${sign}0.${'0'.repeat(-point)}${digits}`
  if (point >= digits.length) return sign + digits + '0'.repeat(point - digits.length)
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`
}

// Two decimals from the exact binary value, an exact tie away from zero:
// toFixed does precisely that below 1e21, where it switches to exponents.
// Missing reads as 0; anything that is no finite number shows as 0.00.
export function format_amount(value: unknown): string {
  const n = value === null || value === undefined ? 0 : number_or_nan(value)
  if (!Number.isFinite(n)) return '0.00'
  if (Math.abs(n) < 1e21) return n.toFixed(2)
  // Doubles this large are whole numbers.
  return `${BigInt(n).toString()}.00`
}
