// Readers for loose values: parsed JSON of no guaranteed shape (the back
// office's answers, stored payloads, failures), ids and numeric texts. None
// of them throws; each says what it makes of a value it cannot use.
export type LooseRecord = Record<string, unknown>

// A JSON object: not null, not an array.
export function is_record(value: unknown): value is LooseRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

export function as_record(value: unknown): LooseRecord | null {
  return is_record(value) ? value : null
}

// Neither missing nor null.
export function is_present(value: unknown): boolean {
  return value !== undefined && value !== null
}

// A present value as its text; missing or null is the empty text.
export function text_or_empty(value: unknown): string {
  return is_present(value) ? String(value) : ''
}

// A text field that counts only when it is a non-empty text.
export function filled_text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

// An id as the store keeps it: a non-empty text as it is, a number as its
// decimal text. An empty text names no store, like a missing id.
export function id_text(value: unknown): string | null {
  if (typeof value === 'string') return value !== '' ? value : null
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return null
}

// A plain decimal: Number() alone would also take "", "0x1A" or " ".
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/

// A JSON number, or a text holding a decimal number; anything else is NaN.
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

// The message a failure carries, empty or not: an Error's, or a record's
// `message` text. A bare text (a shell service's refusal) carries none.
export function carried_message(failure: unknown): string | undefined {
  if (failure instanceof Error) return failure.message
  return is_record(failure) && typeof failure.message === 'string' ? failure.message : undefined
}
