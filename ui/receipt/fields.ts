// Lenient readers for the receipt record: the back office sends amounts as
// numbers or decimal texts, and any section or field may be missing or null.

export type Section = Record<string, unknown>

// Present and not null, false, zero or the empty text.
export function is_given(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== ''
}

export function section(value: unknown): Section {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Section) : {}
}

export function list(value: unknown): Section[] {
  return Array.isArray(value) ? value.map(section) : []
}

export function text_of(value: unknown): string {
  return is_given(value) ? String(value) : ''
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/

// A JSON number, or a text holding a decimal number; anything else is NaN.
export function number_or_nan(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value === 'string') {
    const text = value.trim()
    return DECIMAL.test(text) ? Number(text) : NaN
  }
  return NaN
}

// An amount, quantity or rate: not given, or not a finite number, reads as 0.
export function number_of(value: unknown): number {
  if (!is_given(value)) return 0
  const n = number_or_nan(value)
  return Number.isFinite(n) ? n : 0
}
