import { describe, expect, it } from 'vitest'
import { format_amount, format_receipt_date, parse_iso_date, payment_method_label, shortest_decimal } from './format'

describe('amount texts', () => {
  it.each([
    [11.5, '11.50'],
    [0.125, '0.13'],
    [2.675, '2.67'],
    [-0.001, '-0.00'],
    [-2.5, '-2.50'],
    [-0.125, '-0.13'],
    [1.005, '1.00'],
    [null, '0.00'],
    [undefined, '0.00'],
    ['abc', '0.00'],
    ['', '0.00'],
    ['12.345', '12.35'],
    [' 7 ', '7.00'],
    [Infinity, '0.00'],
    [NaN, '0.00'],
    [1e21, '1000000000000000000000.00'],
    [true, '0.00'],
  ])('%j prints %s', (value, text) => {
    expect(format_amount(value)).toBe(text)
  })

  it.each([
    [1, '1'],
    [1.5, '1.5'],
    [0.25, '0.25'],
    [2.5, '2.5'],
    [1e-7, '0.0000001'],
    [1.25e-7, '0.000000125'],
    [1e21, '1000000000000000000000'],
    [-3e-7, '-0.0000003'],
  ])('shortest decimal form of %d is %s', (value, text) => {
    expect(shortest_decimal(value)).toBe(text)
  })
})

describe('payment method labels', () => {
  it.each([
    ['cash', 'نقدي'],
    [' CASH ', 'نقدي'],
    ['Card', 'بطاقة'],
    ['credit card', 'بطاقة'],
    ['MADA', 'مدى'],
    ['terminal', 'جهاز الدفع'],
    ['bank', 'تحويل بنكي'],
    ['Bank Transfer', 'تحويل بنكي'],
    ['Gift Card', 'Gift Card'],
    [' Deposit ', ' Deposit '],
    ['constructor', 'constructor'],
    ['', 'الدفع'],
    [null, 'الدفع'],
    [undefined, 'الدفع'],
  ])('%j reads %s', (value, label) => {
    expect(payment_method_label(value)).toBe(label)
  })
})

describe('receipt dates', () => {
  it('reads ISO 8601 with T or a space, a zone or offset as that instant, none as local time, a date alone as UTC midnight', () => {
    const instant = Date.UTC(2024, 2, 5, 10, 30, 15, 250)
    expect(parse_iso_date('2024-03-05T10:30:15.250Z')?.getTime()).toBe(instant)
    expect(parse_iso_date('2024-03-05 10:30:15.250Z')?.getTime()).toBe(instant)
    expect(parse_iso_date('2024-03-05T13:30:15.250+03:00')?.getTime()).toBe(instant)
    expect(parse_iso_date('2024-03-05T07:00:15.250-0330')?.getTime()).toBe(instant)
    expect(parse_iso_date('2024-03-05T10:30')?.getTime()).toBe(new Date(2024, 2, 5, 10, 30).getTime())
    expect(parse_iso_date('2024-03-05')?.getTime()).toBe(Date.UTC(2024, 2, 5))
    expect(parse_iso_date('2024-02-29')?.getTime()).toBe(Date.UTC(2024, 1, 29))
  })

  it('writes the date in ar-SA: Umm al-Qura calendar, Arabic-Indic digits, no seconds', () => {
    // Midday UTC is 5 March 2024 in every zone: Sha'ban (month 8) of 1445 AH.
    const text = format_receipt_date('2024-03-05T12:00:15.250Z')
    expect(text).toMatch(/[٠-٩]/)
    expect(text).not.toMatch(/[0-9]/)
    expect(text).toContain('١٤٤٥')
    expect(text).toContain('٠٨')
    expect(text).toMatch(/[صم]/)
    expect(text).not.toContain('١٥')
  })

  it.each([
    ['not a date', 'not a date'],
    ['2024-13-01', '2024-13-01'],
    ['2023-02-29', '2023-02-29'],
    ['2024-03-05T25:00', '2024-03-05T25:00'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('%j gives %j', (value, text) => {
    expect(format_receipt_date(value)).toBe(text)
  })
})
