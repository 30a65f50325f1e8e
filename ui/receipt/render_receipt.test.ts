import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ReceiptData } from '../api'
import { RECEIPT_BAND_ROWS } from './banded_bitmap'
import { set_canvas_factory } from './canvas'
import { receipt_to_escpos } from './escpos'
import { render_receipt_detailed } from './render_receipt'
import { sample_test_receipt } from './sample_receipt'
import { receipt_self_check } from './self_check'
import { read_receipt_stream } from './testing/escpos_stream'
import { fake_canvas_factory, type FakeCanvas } from './testing/fake_canvas'

let made: FakeCanvas[]

beforeEach(() => {
  const fake = fake_canvas_factory()
  made = fake.made
  set_canvas_factory(fake.factory)
})

afterEach(() => {
  set_canvas_factory(null)
  vi.restoreAllMocks()
})

// The canvas that was painted: the last working surface made before the output.
function painted(): FakeCanvas {
  const with_text = made.filter((c) => c.texts.length > 0)
  return with_text[with_text.length - 1]
}

async function texts_of(receipt: ReceiptData, paper = '80mm'): Promise<string[]> {
  await render_receipt_detailed(receipt, paper)
  return painted().texts.map((t) => t.text)
}

const VAT_RECEIPT: ReceiptData = {
  company: { name: 'متجر النخبة', vat_number: '310000000000003', is_vat_registered: true },
  biller: { company_name: 'ignored' },
  warehouse: { name: 'الفرع الرئيسي', address: 'الرياض', phone: '0110000000' },
  sale: {
    id: 77,
    reference_no: 'posr-0077',
    created_at: 'yesterday',
    total_price: '20',
    total_discount: 2,
    total_tax: 2.25,
    order_tax: '0.75',
    shipping_cost: 5,
    grand_total: 26,
    paid_amount: 30,
    remaining_amount: 4,
    payment_mode: 'cash',
  },
  customer: { company_name: 'شركة الأمل', phone_number: '0500000000', tax_no: '399999999900003' },
  items: [
    { name: 'قهوة', code: 'C-1', qty: '2', net_unit_price: 7.5, total: 15, tax: 2.25, tax_rate: 15, imei_number: '3520' },
    { qty: 0.5, net_unit_price: 10, tax: 0 },
  ],
  payments: [
    { paying_method: 'mada', amount: 20 },
    { paying_method: 'Gift Card', amount: '10' },
  ],
  currency: 'ر.س',
  qr: 'AQxWZWxtb3JhIFN0b3Jl',
}

describe('drawing order', () => {
  it('draws a VAT receipt top to bottom with every optional line', async () => {
    expect(await texts_of(VAT_RECEIPT)).toEqual([
      'متجر النخبة',
      'الرقم الضريبي: 310000000000003',
      'الفرع الرئيسي',
      'الرياض',
      'هاتف: 0110000000',
      'فاتورة ضريبية مبسطة',
      'رقم الفاتورة: posr-0077',
      'التاريخ: yesterday',
      'العميل: شركة الأمل',
      'الجوال: 0500000000',
      'الرقم الضريبي للعميل: 399999999900003',
      'الصنف',
      'الإجمالي',
      'قهوة',
      '# C-1',
      '2 × 7.50',
      '15.00 ر.س',
      'ضريبة 15%',
      '2.25 ر.س',
      'IMEI: 3520',
      'منتج',
      '0.5 × 10.00',
      '5.00 ر.س',
      'المجموع قبل الضريبة',
      '20.00 ر.س',
      'الخصم',
      '2.00 ر.س',
      'إجمالي ضريبة القيمة المضافة',
      '3.00 ر.س',
      'الشحن',
      '5.00 ر.س',
      'الإجمالي',
      '26.00 ر.س',
      'المدفوع',
      '30.00 ر.س',
      'المتبقي',
      '4.00 ر.س',
      'مدى',
      '20.00 ر.س',
      'Gift Card',
      '10.00 ر.س',
      'رمز الفاتورة الإلكترونية',
      'شكرًا لتسوقكم',
      'نتمنى لكم يومًا سعيدًا',
      'VELMORA POS',
    ])
  })

  it('prints a plain sales invoice unless is_vat_registered is exactly true', async () => {
    for (const is_vat_registered of [undefined, false, 1, '1']) {
      made.length = 0
      const texts = await texts_of({ ...VAT_RECEIPT, company: { ...VAT_RECEIPT.company, is_vat_registered } })
      expect(texts).toContain('فاتورة مبيعات')
      expect(texts).not.toContain('فاتورة ضريبية مبسطة')
      expect(texts.some((t) => t.startsWith('الرقم الضريبي: '))).toBe(false)
      expect(texts.some((t) => t.startsWith('ضريبة '))).toBe(false)
      expect(texts).not.toContain('إجمالي ضريبة القيمة المضافة')
      expect(texts).not.toContain('رمز الفاتورة الإلكترونية')
      expect(texts).toContain('الرقم الضريبي للعميل: 399999999900003')
    }
  })

  it('falls back for the store name, the invoice number, the line total and the payment line', async () => {
    const texts = await texts_of({
      biller: { name: 'بائع' },
      sale: { id: 12, payment_mode: ' Cash ' },
      items: [{ qty: 3, net_unit_price: '2.5' }, { name: 'x', total: 0 }, { name: 'y', total: '' }],
    })
    expect(texts[0]).toBe('بائع')
    expect(texts).toContain('رقم الفاتورة: 12')
    expect(texts).toContain('7.50 SAR')
    expect(texts.filter((t) => t === '0.00 SAR').length).toBeGreaterThanOrEqual(2)
    expect(texts).toContain('طريقة الدفع: نقدي')

    made.length = 0
    const bare = await texts_of({})
    expect(bare[0]).toBe('VELMORA POS')
    expect(bare).toEqual([
      'VELMORA POS',
      'فاتورة مبيعات',
      'الصنف',
      'الإجمالي',
      'المجموع قبل الضريبة',
      '0.00 SAR',
      'الإجمالي',
      '0.00 SAR',
      'المدفوع',
      '0.00 SAR',
      'شكرًا لتسوقكم',
      'نتمنى لكم يومًا سعيدًا',
      'VELMORA POS',
    ])
  })

  it('leaves out the QR section of a VAT receipt whose qr is empty or absent', async () => {
    for (const qr of ['', null, undefined]) {
      made.length = 0
      const rendered = await render_receipt_detailed({ ...VAT_RECEIPT, qr }, '80mm')
      expect(rendered.qr).toBeNull()
      expect(painted().texts.map((t) => t.text)).not.toContain('رمز الفاتورة الإلكترونية')
    }
  })

  it('wraps a long item name at spaces and cuts a wider word, every line at the right margin', async () => {
    // 80 mm, 24 px item font: 12 px per code point, 44 of them to the 528 px line.
    const words = ['a', 'b', 'c', 'd', 'e'].map((c) => c.repeat(10))
    const name = `${words.join(' ')} ${'x'.repeat(50)}`
    await render_receipt_detailed({ items: [{ name, qty: 1 }] }, '80mm')
    const texts = painted().texts
    const first = texts.findIndex((t) => t.text.startsWith('aaaa'))
    const lines = texts.slice(first, first + 4)
    expect(lines.map((t) => t.text)).toEqual([words.slice(0, 4).join(' '), words[4], 'x'.repeat(44), 'x'.repeat(6)])
    for (const [i, line] of lines.entries()) {
      expect(line).toMatchObject({ x: 552, y: lines[0].y + i * 31, align: 'right', direction: 'rtl', font: '700 24px Tajawal, Arial, sans-serif' })
    }
    expect(texts[first + 4]).toMatchObject({ text: '1 × 0.00', y: lines[0].y + 4 * 31 })
  })

  it('anchors labels right to left at the right margin, values left to right at the left margin, and the band in white', async () => {
    await render_receipt_detailed(sample_test_receipt(), '58mm')
    const texts = painted().texts
    const paid = texts.findIndex((t) => t.text === 'المدفوع')
    expect(texts[paid]).toMatchObject({ x: 370, align: 'right', direction: 'rtl', font: '700 18px Tajawal, Arial, sans-serif' })
    expect(texts[paid + 1]).toMatchObject({ x: 14, align: 'left', direction: 'ltr', text: '11.50 SAR' })
    const band = texts.filter((t) => t.colour === '#ffffff')
    expect(band).toMatchObject([
      { text: 'الإجمالي', x: 360, baseline: 'middle', direction: 'rtl', font: '700 22px Tajawal, Arial, sans-serif' },
      { text: '11.50 SAR', x: 24, baseline: 'middle', direction: 'ltr' },
    ])
    expect(texts[0]).toMatchObject({ x: 192, y: 32, align: 'center', font: '700 27px Tajawal, Arial, sans-serif' })
  })
})

describe('surface sizes', () => {
  it.each([
    ['80mm', 576, 948, 811, 58_412, [29, 118, 48, 0, 72, 0, 43, 3]],
    ['58mm', 384, 816, 692, 33_236, [29, 118, 48, 0, 48, 0, 180, 2]],
  ])('the test print on %s', async (paper, width, surface_height, height, bytes, header) => {
    const check = await receipt_self_check(sample_test_receipt(), paper)
    expect(check).toMatchObject({ surface_width: width, surface_height, width, height, bytes, header })
  })

  it('grows the working surface for a receipt running below its estimate, and places the QR code centred', async () => {
    const long: ReceiptData = {
      ...VAT_RECEIPT,
      items: [1, 2, 3, 4].map((n) => ({ name: `صنف ${n}`, code: `C-${n}`, qty: 1, net_unit_price: 10, total: 10, tax: 1.5, tax_rate: 15 })),
    }
    const rendered = await render_receipt_detailed(long, '80mm')
    expect(rendered.surface.height).toBeGreaterThan(rendered.estimate)
    expect(rendered.surface.height).toBe(rendered.bitmap.height)
    const last = painted().texts[painted().texts.length - 1]
    expect(last.text).toBe('VELMORA POS')
    // The output ends 40 rows below the baseline after the last line (y + size + 10).
    expect(rendered.bitmap.height).toBe(last.y + 19 + 10 + 40)
    expect(rendered.qr).toMatchObject({ x: 178, size: 220 })
  })

  it('fails with its own texts when a surface cannot be made', async () => {
    set_canvas_factory(() => null)
    await expect(render_receipt_detailed(sample_test_receipt(), '80mm')).rejects.toThrowError('تعذر إنشاء Canvas للإيصال')
    const fake = fake_canvas_factory()
    set_canvas_factory((w, h) => (fake.made.length === 0 ? fake.factory(w, h) : null))
    await expect(render_receipt_detailed(sample_test_receipt(), '80mm')).rejects.toThrowError('تعذر تجهيز صورة الإيصال')
  })

  it.each<[string, ReceiptData]>([
    ['5,000 items', { items: Array.from({ length: 5000 }, (_, n) => ({ name: `صنف ${n + 1}`, qty: 1, net_unit_price: 1 })) }],
    // 80 mm, 24 px item font: 44 code points to a line of 31 rows.
    ['an item name of 100,000 letters', { items: [{ name: 'س'.repeat(100_000), qty: 1 }] }],
  ])('prints a receipt of %s as raster images of one width whose rows add up to the receipt, painted in bands', async (_name, receipt) => {
    const rendered = await render_receipt_detailed(receipt, '80mm')
    expect(rendered.bitmap.height).toBeGreaterThan(65_535)
    const bytes = receipt_to_escpos(rendered.bitmap)
    const stream = read_receipt_stream(bytes)
    expect(stream.images.length).toBe(Math.ceil(rendered.bitmap.height / 65_535))
    expect(stream.width_bytes).toBe(72)
    expect(stream.images.slice(0, -1).every((image) => image.rows === 65_535)).toBe(true)
    expect(stream.rows).toBe(rendered.bitmap.height)
    expect(bytes.length).toBe(12 + 8 * stream.images.length + 72 * rendered.bitmap.height)
    // The output is never one tall canvas: the working surface, and one band surface reused for every band.
    expect(Math.max(...made.map((c) => c.height))).toBeLessThanOrEqual(RECEIPT_BAND_ROWS)
    expect(made.length).toBeLessThanOrEqual(2)
    // The footer is the last thing painted, 40 rows above the bottom.
    const last = painted().texts[painted().texts.length - 1]
    expect(last).toMatchObject({ text: 'VELMORA POS' })
    expect(rendered.bitmap.height).toBe(last.y + 19 + 10 + 40)
  })

  it('paints every text of the receipt in the bands its rows reach, one near an edge in both', async () => {
    const receipt = { items: Array.from({ length: 100 }, () => ({ name: 'x', qty: 1 })) }
    const whole = await render_receipt_detailed(receipt, '80mm', 100_000)
    const all = painted().texts.map((t) => `${t.text}@${t.y}`)
    made.length = 0
    const banded = await render_receipt_detailed(receipt, '80mm', 200)
    receipt_to_escpos(banded.bitmap)
    // Every text of the one-surface paint is painted, those near a band's edge in both bands.
    const painted_in_bands = made[made.length - 1].texts.map((t) => `${t.text}@${t.y}`)
    expect(new Set(painted_in_bands)).toEqual(new Set(all))
    expect(painted_in_bands.length).toBeLessThan(2 * all.length)
    expect(banded.bitmap.height).toBe(whole.bitmap.height)
  })
})

describe('a QR text that no symbol can hold', () => {
  it.each([
    ['2,400 letters, past version 40 at level M', 'x'.repeat(2400), 'The amount of data is too big to be stored in a QR Code'],
    ['20,000 letters', 'A'.repeat(20_000), 'The amount of data is too big to be stored in a QR Code'],
    ['a lone high surrogate', `AQxW\uD800ZWxt`, 'unpaired surrogate at index 4'],
    ['a lone low surrogate', '\uDC00', 'unpaired surrogate at index 0'],
  ])('%s: the receipt prints without its QR block, laid out as one without a qr, and says why', async (_name, qr, reason) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const without = await render_receipt_detailed({ ...VAT_RECEIPT, qr: '' }, '80mm')
    const expected = painted().texts
    made.length = 0
    const rendered = await render_receipt_detailed({ ...VAT_RECEIPT, qr }, '80mm')
    expect(rendered.qr).toBeNull()
    expect(painted().texts).toEqual(expected)
    expect(rendered.bitmap.height).toBe(without.bitmap.height)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0][0]).toBe(
      `Receipt QR code left out, the receipt prints without it: ${reason} (qr text of ${qr.length} characters)`,
    )
  })

  it('a pair of surrogates is a character like any other and is encoded', async () => {
    const rendered = await render_receipt_detailed({ ...VAT_RECEIPT, qr: 'متجر 😀' }, '80mm')
    expect(rendered.qr).toMatchObject({ x: 178, size: 220 })
  })

  it('any other failure of the QR image still fails the receipt', async () => {
    const fake = fake_canvas_factory()
    // Every surface but the QR image's.
    set_canvas_factory((w, h) => (w === 220 && h === 220 ? null : fake.factory(w, h)))
    await expect(render_receipt_detailed(VAT_RECEIPT, '80mm')).rejects.toThrowError('تعذر إنشاء Canvas للإيصال')
  })
})
