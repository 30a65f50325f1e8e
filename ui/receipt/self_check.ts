// Renders and converts one receipt in the page engine and reports the figures,
// for the end-to-end checks that run inside the program's own window.
import type { ReceiptData } from '../api'
import { bytes_to_base64 } from '../platform/base64'
import { receipt_to_escpos } from './escpos'
import { render_receipt_detailed } from './render_receipt'

export interface ReceiptSelfCheck {
  surface_width: number
  surface_height: number
  estimate: number
  width: number
  height: number
  bytes: number
  header: number[]
  qr: { x: number; y: number; size: number } | null
  rules: Array<{ y: number; from: number; to: number; dashed: boolean }>
  // The whole ESC/POS stream, base64.
  stream_base64: string
}

// `band_rows` (by default the module's own) lets a check paint a receipt in thinner bands.
export async function receipt_self_check(receipt: ReceiptData, paper_width: string, band_rows?: number): Promise<ReceiptSelfCheck> {
  const rendered = await render_receipt_detailed(receipt, paper_width, band_rows)
  const stream = receipt_to_escpos(rendered.bitmap)
  return {
    surface_width: rendered.surface.width,
    surface_height: rendered.surface.height,
    estimate: rendered.estimate,
    width: rendered.bitmap.width,
    height: rendered.bitmap.height,
    bytes: stream.length,
    header: Array.from(stream.subarray(5, 13)),
    qr: rendered.qr,
    rules: rendered.rules,
    stream_base64: bytes_to_base64(stream),
  }
}
