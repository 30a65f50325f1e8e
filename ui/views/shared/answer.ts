// Readers for the back office's answers, which arrive as parsed JSON of no
// guaranteed shape: the screens check every field they rely on.
export type AnswerRecord = Record<string, unknown>

export function as_record(value: unknown): AnswerRecord | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as AnswerRecord) : null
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

export function answer_message(answer: AnswerRecord | null): string | null {
  return filled_text(answer?.message)
}
