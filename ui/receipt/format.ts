// Texts of amounts, quantities, dates and payment methods on the receipt.
import { is_given } from './fields'

export { format_amount, shortest_decimal } from '../values/decimal'

const ISO_DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$/

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

function days_in_month(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0
  return month === 2 && leap ? 29 : MONTH_DAYS[month - 1]
}

// ISO 8601: with a zone it is that instant, without one local time, a date alone midnight UTC.
export function parse_iso_date(text: string): Date | null {
  const m = ISO_DATE_TIME.exec(text)
  if (!m) return null
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])]
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return null
  if (m[4] === undefined) {
    const date = new Date(Date.UTC(2000, month - 1, day))
    date.setUTCFullYear(year)
    return date
  }
  const [hour, minute, second] = [Number(m[4]), Number(m[5]), Number(m[6] ?? 0)]
  if (hour > 23 || minute > 59 || second > 59) return null
  const millis = m[7] === undefined ? 0 : Number(m[7].slice(0, 3).padEnd(3, '0'))
  const zone = m[8]
  if (zone === undefined) {
    const date = new Date(2000, month - 1, day, hour, minute, second, millis)
    date.setFullYear(year)
    return date
  }
  const date = new Date(Date.UTC(2000, month - 1, day, hour, minute, second, millis))
  date.setUTCFullYear(year)
  if (zone === 'Z' || zone === 'z') return date
  const offset = /^([+-])(\d{2}):?(\d{2})?$/.exec(zone)
  if (!offset) return null
  const [oh, om] = [Number(offset[2]), Number(offset[3] ?? 0)]
  if (oh > 23 || om > 59) return null
  const minutes = (offset[1] === '-' ? -1 : 1) * (oh * 60 + om)
  return new Date(date.getTime() - minutes * 60_000)
}

let date_format: Intl.DateTimeFormat | null = null

// ar-SA: the Umm al-Qura calendar, Arabic-Indic digits, a 12-hour clock, local zone.
export function format_receipt_date(value: unknown): string {
  if (!is_given(value)) return ''
  const text = String(value)
  const date = typeof value === 'string' ? parse_iso_date(value) : null
  if (!date || Number.isNaN(date.getTime())) return text
  // Named outright: newer locale data no longer makes Umm al-Qura the default of ar-SA.
  date_format ??= new Intl.DateTimeFormat('ar-SA', {
    calendar: 'islamic-umalqura',
    numberingSystem: 'arab',
    hourCycle: 'h12',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  })
  return date_format.format(date)
}

const PAYMENT_LABELS: Record<string, string> = {
  cash: 'نقدي',
  card: 'بطاقة',
  'credit card': 'بطاقة',
  mada: 'مدى',
  terminal: 'جهاز الدفع',
  bank: 'تحويل بنكي',
  'bank transfer': 'تحويل بنكي',
}

export function payment_method_label(value: unknown): string {
  if (!is_given(value)) return 'الدفع'
  const text = String(value)
  const key = text.trim().toLowerCase()
  return Object.hasOwn(PAYMENT_LABELS, key) ? PAYMENT_LABELS[key] : text
}
