import { describe, expect, it } from 'vitest'
import type { ReceiptData } from '../api'
import { estimate_receipt_height, get_receipt_layout } from './layout'
import { sample_test_receipt } from './sample_receipt'
import { fake_measure } from './testing/fake_canvas'
import { wrap_text } from './wrap_text'

describe('paper layouts', () => {
  it('takes the 58 mm metrics only for the exact text "58mm"', () => {
    expect(get_receipt_layout('58mm')).toMatchObject({ width: 384, padding: 14, contentWidth: 356, qrSize: 180 })
    for (const other of ['80mm', '58MM', '58', '']) {
      expect(get_receipt_layout(other)).toMatchObject({ width: 576, padding: 24, contentWidth: 528, qrSize: 220 })
    }
  })
})

describe('height estimate', () => {
  const vat_receipt: ReceiptData = {
    company: { is_vat_registered: true },
    warehouse: { address: 'الرياض' },
    customer: { company_name: 'شركة', phone_number: '0500000000', tax_no: '3100' },
    items: [{}, {}, {}],
    payments: [{}, {}],
    qr: 'AQ==',
  }

  it.each([
    ['the test print on 80 mm', sample_test_receipt(), '80mm', 948],
    ['the test print on 58 mm', sample_test_receipt(), '58mm', 816],
    ['an empty record, raised to the minimum', {}, '80mm', 850],
    ['an empty record on 58 mm', {}, '58mm', 700],
    // 610 + 3·120 + 34 + 28 + 34 + 2·34 + 2·34 + 220 + 100 + 150
    ['a full VAT receipt', vat_receipt, '80mm', 1672],
    ['the same without VAT registration: no QR allowance', { ...vat_receipt, company: { is_vat_registered: 1 } }, '80mm', 1352],
    ['VAT-registered with an empty qr', { ...vat_receipt, qr: '' }, '80mm', 1352],
  ])('%s', (_name, receipt, paper, height) => {
    expect(estimate_receipt_height(receipt as ReceiptData, get_receipt_layout(paper))).toBe(height)
  })
})

describe('word wrap', () => {
  // 10 px font: every code point is 5 px wide.
  const measure = fake_measure('10px Tajawal')

  it.each([
    ['', 100, []],
    ['   ', 100, []],
    [null, 100, []],
    ['  one  ', 100, ['one']],
    ['aaa bbb ccc', 35, ['aaa bbb', 'ccc']],
    ['aaa\nbbb\t\tccc', 100, ['aaa bbb ccc']],
    // A word wider than the line is cut by characters, the last piece staying open.
    ['ab abcdefghij cd', 25, ['ab', 'abcde', 'fghij', 'cd']],
    ['abcdefg hi', 25, ['abcde', 'fg hi']],
    // Code points, not UTF-16 units: each emoji counts once.
    ['😀😀😀😀😀😀', 15, ['😀😀😀', '😀😀😀']],
    // A single character wider than the line takes a line of its own.
    ['abc', 3, ['a', 'b', 'c']],
    ['منتج تجريبي للطباعة', 50, ['منتج', 'تجريبي', 'للطباعة']],
  ])('%j in %d px', (text, width, lines) => {
    expect(wrap_text(measure, text, width)).toEqual(lines)
  })
})
