import { describe, expect, it } from 'vitest'
import { may_become_number, typed_number, western_digits } from './typed_number'

describe('typed_number', () => {
  it.each<[string, number | null]>([
    ['20', 20],
    ['٢٠', 20],
    ['۲۰', 20],
    ['١٢٫٥', 12.5],
    ['۱۲٫۵', 12.5],
    ['١٢.٥', 12.5],
    ['12٫50', 12.5],
    ['٠٫٠١', 0.01],
    [' ٣٧ ', 37],
    ['-٥', -5],
    ['٠١٢٣٤٥٦٧٨٩', 123456789],
    ['۰۱۲۳۴۵۶۷۸۹', 123456789],
    ['١۲3', 123],
    ['1e3', 1000],
    ['', null],
    ['   ', null],
  ])('%j reads as %j', (text, value) => {
    expect(typed_number(text)).toBe(value)
  })

  // Anything else stays unreadable, as it did: no thousands separators, no
  // comma for the point, no second separator, no letters.
  it.each(['abc', '١٢-', '٫', '١٬٠٠٠', '1,5', '١٢٫٥٫', '0x1A', '٢٠ ر.س', 'Infinity'])('%j is no number', (text) => {
    expect(typed_number(text)).toBeNaN()
  })

  it('changes only the Arabic digits and separator', () => {
    expect(western_digits('المبلغ ١٢٫٥ و ۷ and 8')).toBe('المبلغ 12.5 و 7 and 8')
  })

  it.each<[string, boolean]>([
    ['', true],
    ['-', true],
    ['١٢٫', true],
    ['۲۰', true],
    ['1e', true],
    [' ٣٧ ', true],
    ['١٢a', false],
    ['١٢٫٥٫', false],
    ['1,5', false],
    ['٢٠ ر.س', false],
    ['--1', false],
  ])('%j may become a number: %j', (text, may) => {
    expect(may_become_number(text)).toBe(may)
  })
})
