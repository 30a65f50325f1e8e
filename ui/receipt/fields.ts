// Lenient readers for the receipt record: the back office sends amounts as
// numbers or decimal texts, and any section or field may be missing or null.
import { as_record, finite_or_zero, type LooseRecord } from '../values/loose'

export type Section = LooseRecord

// Present and not null, false, zero or the empty text.
export function is_given(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== ''
}

export function section(value: unknown): Section {
  return as_record(value) ?? {}
}

export function list(value: unknown): Section[] {
  return Array.isArray(value) ? value.map(section) : []
}

export function text_of(value: unknown): string {
  return is_given(value) ? String(value) : ''
}

// An amount, quantity or rate: not given, or not a finite number, reads as 0.
export function number_of(value: unknown): number {
  return is_given(value) ? finite_or_zero(value) : 0
}
