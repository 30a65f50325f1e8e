// Numbers as the cashier types them. An Arabic keyboard gives Arabic-Indic
// digits (٠–٩), a Persian one Extended Arabic-Indic digits (۰–۹), and both
// the Arabic decimal separator (٫): each reads as its Western digit or the point.
import { number_or_nan } from './loose'

const ARABIC_INDIC_ZERO = 0x0660
const EXTENDED_ARABIC_INDIC_ZERO = 0x06f0
const ARABIC_DECIMAL_SEPARATOR = '\u066b'
const ARABIC_NUMERALS = /[\u0660-\u0669\u066b\u06f0-\u06f9]/g

export function western_digits(text: string): string {
  return text.replace(ARABIC_NUMERALS, (c) => {
    if (c === ARABIC_DECIMAL_SEPARATOR) return '.'
    const code = c.charCodeAt(0)
    return String(code - (code >= EXTENDED_ARABIC_INDIC_ZERO ? EXTENDED_ARABIC_INDIC_ZERO : ARABIC_INDIC_ZERO))
  })
}

// What a typed text reads as: none when it is blank, NaN when it is no decimal number.
export function typed_number(text: string): number | null {
  const western = western_digits(text).trim()
  return western === '' ? null : number_or_nan(western)
}

// A text on its way to a number ("", "-", "12.", "١٢٫"): what a number field
// lets the cashier type. A character that no number has is not taken.
const NUMBER_IN_THE_MAKING = /^\s*[-+]?\d*(\.\d*)?([eE][-+]?\d*)?\s*$/

export function may_become_number(text: string): boolean {
  return NUMBER_IN_THE_MAKING.test(western_digits(text))
}
