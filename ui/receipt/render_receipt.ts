// The receipt record drawn into one bitmap, right to left, in the order the
// printed receipt reads from top to bottom. The drawing is laid out first; a
// receipt taller than a band is painted band by band as its pixels are read.
import type { ReceiptData } from '../api'
import { BandedBitmap, RECEIPT_BAND_ROWS } from './banded_bitmap'
import { create_surface, type ReceiptCanvas } from './canvas'
import { is_given, list, number_of, section, text_of } from './fields'
import { load_receipt_fonts } from './fonts'
import { format_amount, format_receipt_date, payment_method_label, shortest_decimal } from './format'
import { estimate_receipt_height, get_receipt_layout, is_vat_registered } from './layout'
import { QrEncodingError, render_qr_code } from './qr_code'
import {
  create_receipt_surface,
  draw_centered_text,
  draw_dashed_rule,
  draw_image,
  draw_right_text,
  draw_solid_rule,
  draw_total_band,
  draw_two_column_row,
  draw_wrapped_text,
  paint,
  type DrawCommand,
  type ReceiptSurface,
} from './surface'
import type { TextMeasurer } from './wrap_text'

export const SURFACE_FAILED = 'تعذر إنشاء Canvas للإيصال'
export const OUTPUT_FAILED = 'تعذر تجهيز صورة الإيصال'

export type QrRenderer = (text: string, size: number) => Promise<CanvasImageSource>

// A QR text that no symbol can hold costs the receipt its QR block, not the
// whole print; every other failure of the QR image still fails the render.
async function qr_image_or_none(render: QrRenderer, text: string, size: number): Promise<CanvasImageSource | null> {
  try {
    return await render(text, size)
  } catch (error) {
    if (!(error instanceof QrEncodingError)) throw error
    console.warn(`Receipt QR code left out, the receipt prints without it: ${error.message} (qr text of ${text.length} characters)`)
    return null
  }
}

export interface ReceiptDrawing {
  commands: DrawCommand[]
  // The baseline after the last line; the output ends 40 rows below it.
  end_y: number
  // Where the QR image sits, when there is one.
  qr: { x: number; y: number; size: number } | null
}

// Everything the receipt shows, from the store's name to the footer, laid
// out on the surface as drawing commands; nothing is painted here.
export async function lay_out_receipt(
  receipt: ReceiptData,
  s: ReceiptSurface,
  qr_renderer: QrRenderer = render_qr_code,
): Promise<ReceiptDrawing> {
  const L = s.layout
  const company = section(receipt.company)
  const biller = section(receipt.biller)
  const warehouse = section(receipt.warehouse)
  const sale = section(receipt.sale)
  const customer = section(receipt.customer)
  const items = list(receipt.items)
  const payments = list(receipt.payments)
  const vat = is_vat_registered(receipt)
  const currency = is_given(receipt.currency) ? String(receipt.currency) : 'SAR'
  const amount = (value: unknown) => `${format_amount(value)} ${currency}`
  const first_given = (...values: unknown[]) => text_of(values.find(is_given))
  let qr: ReceiptDrawing['qr'] = null

  let y = s.constants.firstBaseline
  y = draw_centered_text(s, first_given(company.name, biller.company_name, biller.name) || 'VELMORA POS', y, L.companyFont, true)
  if (vat && is_given(company.vat_number)) {
    y = draw_centered_text(s, `الرقم الضريبي: ${text_of(company.vat_number)}`, y, L.smallFont)
  }
  if (is_given(warehouse.name)) y = draw_centered_text(s, text_of(warehouse.name), y, L.normalFont, true)
  if (is_given(warehouse.address)) y = draw_centered_text(s, text_of(warehouse.address), y, L.smallFont)
  if (is_given(warehouse.phone)) y = draw_centered_text(s, `هاتف: ${text_of(warehouse.phone)}`, y, L.smallFont)
  y = draw_solid_rule(s, y + 5)

  y = draw_centered_text(s, vat ? 'فاتورة ضريبية مبسطة' : 'فاتورة مبيعات', y, L.titleFont, true)
  const invoice_number = first_given(sale.reference_no, sale.id)
  if (invoice_number !== '') y = draw_wrapped_text(s, `رقم الفاتورة: ${invoice_number}`, y, L.normalFont, true)
  const date = format_receipt_date(sale.created_at)
  if (date !== '') y = draw_right_text(s, `التاريخ: ${date}`, y, L.smallFont)
  const customer_name = first_given(customer.name, customer.company_name)
  if (customer_name !== '') y = draw_wrapped_text(s, `العميل: ${customer_name}`, y, L.normalFont)
  if (is_given(customer.phone_number)) y = draw_right_text(s, `الجوال: ${text_of(customer.phone_number)}`, y, L.smallFont)
  if (is_given(customer.tax_no)) y = draw_wrapped_text(s, `الرقم الضريبي للعميل: ${text_of(customer.tax_no)}`, y, L.smallFont)
  y = draw_solid_rule(s, y + 4)

  y = draw_two_column_row(s, 'الصنف', 'الإجمالي', y, L.normalFont, true)
  y = draw_dashed_rule(s, y)
  items.forEach((item, index) => {
    y = draw_wrapped_text(s, is_given(item.name) ? String(item.name) : 'منتج', y, L.itemFont, true)
    if (is_given(item.code)) y = draw_right_text(s, `# ${text_of(item.code)}`, y, L.smallFont)
    const qty = number_of(item.qty)
    const unit_price = number_of(item.net_unit_price)
    const line_total = item.total !== undefined && item.total !== null ? item.total : qty * unit_price
    y = draw_two_column_row(s, `${shortest_decimal(qty)} × ${format_amount(unit_price)}`, amount(line_total), y, L.normalFont)
    if (vat && number_of(item.tax) > 0) {
      y = draw_two_column_row(s, `ضريبة ${shortest_decimal(number_of(item.tax_rate))}%`, amount(item.tax), y, L.smallFont)
    }
    if (is_given(item.imei_number)) y = draw_right_text(s, `IMEI: ${text_of(item.imei_number)}`, y, L.smallFont)
    if (index < items.length - 1) y = draw_dashed_rule(s, y + 3)
  })
  y = draw_solid_rule(s, y + 4)

  y = draw_two_column_row(s, 'المجموع قبل الضريبة', amount(sale.total_price), y)
  if (number_of(sale.total_discount) > 0) y = draw_two_column_row(s, 'الخصم', amount(sale.total_discount), y)
  const vat_total = number_of(sale.total_tax) + number_of(sale.order_tax)
  if (vat && vat_total > 0) y = draw_two_column_row(s, 'إجمالي ضريبة القيمة المضافة', amount(vat_total), y)
  if (number_of(sale.shipping_cost) > 0) y = draw_two_column_row(s, 'الشحن', amount(sale.shipping_cost), y)

  y = draw_total_band(s, 'الإجمالي', amount(sale.grand_total), y + 5)
  y = draw_two_column_row(s, 'المدفوع', amount(sale.paid_amount), y, L.normalFont, true)
  if (number_of(sale.remaining_amount) > 0) y = draw_two_column_row(s, 'المتبقي', amount(sale.remaining_amount), y, L.normalFont, true)

  if (payments.length > 0) {
    y = draw_dashed_rule(s, y)
    for (const payment of payments) {
      y = draw_two_column_row(s, payment_method_label(payment.paying_method), amount(payment.amount), y, L.smallFont)
    }
  } else if (is_given(sale.payment_mode)) {
    y = draw_right_text(s, `طريقة الدفع: ${payment_method_label(sale.payment_mode)}`, y, L.smallFont)
  }

  const image = vat && is_given(receipt.qr) ? await qr_image_or_none(qr_renderer, String(receipt.qr), L.qrSize) : null
  if (image) {
    y = draw_solid_rule(s, y + 8)
    y = draw_centered_text(s, 'رمز الفاتورة الإلكترونية', y, L.smallFont, true)
    qr = { x: Math.floor((L.width - L.qrSize) / 2), y, size: L.qrSize }
    draw_image(s, image, qr.x, qr.y, qr.size)
    y += L.qrSize + 18
  }

  y = draw_solid_rule(s, y)
  y = draw_centered_text(s, 'شكرًا لتسوقكم', y, L.titleFont, true)
  y = draw_centered_text(s, 'نتمنى لكم يومًا سعيدًا', y, L.smallFont)
  y = draw_centered_text(s, 'VELMORA POS', y + 4, L.smallFont, true)
  return { commands: s.commands, end_y: y, qr }
}

// One canvas, or for a receipt taller than a band its drawing painted band by band.
export type RenderedBitmap = ReceiptCanvas | BandedBitmap

export interface RenderedReceipt {
  bitmap: RenderedBitmap
  surface: { width: number; height: number }
  estimate: number
  qr: ReceiptDrawing['qr']
  // Where the rules were drawn, for checks on the pixels.
  rules: Array<{ y: number; from: number; to: number; dashed: boolean }>
}

export function output_height(end_y: number): number {
  return Math.max(end_y + 40, 100)
}

// Render with the figures the self-check reports; `render_receipt` keeps only the bitmap.
// A receipt taller than `band_rows` is painted band by band when its pixels are read.
export async function render_receipt_detailed(
  receipt: ReceiptData,
  paper_width: string,
  band_rows = RECEIPT_BAND_ROWS,
): Promise<RenderedReceipt> {
  if (!Number.isInteger(band_rows) || band_rows < 1) throw new RangeError(`band_rows must be a positive whole number: ${band_rows}`)
  await load_receipt_fonts()
  const layout = get_receipt_layout(paper_width)
  const estimate = estimate_receipt_height(receipt, layout)
  // Never taller than a band: past one, the drawing is painted a band at a time.
  const working = create_surface(layout.width, Math.min(estimate, band_rows))
  if (!working) throw new Error(SURFACE_FAILED)
  const measure: TextMeasurer = working.context
  const drawing = await lay_out_receipt(receipt, create_receipt_surface(layout, measure))
  const height = output_height(drawing.end_y)
  const figures = {
    estimate,
    qr: drawing.qr,
    rules: drawing.commands.flatMap((c) => (c.kind === 'rule' ? [{ y: c.y, from: c.from, to: c.to, dashed: c.dashed }] : [])),
  }

  if (height > band_rows) {
    const band = working.canvas.height === band_rows ? working : create_surface(layout.width, band_rows)
    if (!band) throw new Error(OUTPUT_FAILED)
    return {
      bitmap: new BandedBitmap(layout.width, height, drawing.commands, band),
      surface: { width: band.canvas.width, height: band.canvas.height },
      ...figures,
    }
  }

  // A receipt running below its estimate gets a taller working surface, so nothing is cut.
  const surface = height > working.canvas.height ? create_surface(layout.width, height) : working
  if (!surface) throw new Error(SURFACE_FAILED)
  paint(surface.context, drawing.commands)

  const output = create_surface(layout.width, height)
  if (!output) throw new Error(OUTPUT_FAILED)
  output.context.drawImage(surface.canvas, 0, 0)
  return { bitmap: output.canvas, surface: { width: surface.canvas.width, height: surface.canvas.height }, ...figures }
}

export async function render_receipt(receipt: ReceiptData, paper_width: string): Promise<RenderedBitmap> {
  return (await render_receipt_detailed(receipt, paper_width)).bitmap
}
