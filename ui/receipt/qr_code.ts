// The e-invoice QR code: an ISO/IEC 18004 symbol at level M (the encoder picks
// the smallest version, the mask by penalty and the shortest segments; byte
// segments carry UTF-8), drawn with a one-module quiet zone into size pixels.
import QRCode from 'qrcode'
import { create_surface, type ReceiptCanvas } from './canvas'

// The text cannot be made into a symbol: too long for version 40 at level M,
// or not Unicode that UTF-8 can carry (an unpaired surrogate).
export class QrEncodingError extends Error {
  constructor(reason: string) {
    super(reason)
    this.name = 'QrEncodingError'
  }
}

// A surrogate that is not half of a pair: the u flag reads pairs as one code point.
const UNPAIRED_SURROGATE = /\p{Cs}/u

function qr_modules(text: string) {
  const unpaired = UNPAIRED_SURROGATE.exec(text)
  if (unpaired) throw new QrEncodingError(`unpaired surrogate at index ${unpaired.index}`)
  try {
    return QRCode.create(text, { errorCorrectionLevel: 'M' }).modules
  } catch (error) {
    throw new QrEncodingError(error instanceof Error ? error.message : String(error))
  }
}

export interface QrPixels {
  side: number
  // One entry per pixel, row by row: 1 for a dark module, 0 for white.
  dark: Uint8Array
}

// A module measures s = size / (N + 2) pixels, not rounded; the pixel (px, py)
// takes the module in row ⌊(py − s) / s⌋, column ⌊(px − s) / s⌋ inside the quiet
// zone. Computed as px·(N + 2) against size so that whole sizes stay exact.
export function qr_pixels(text: string, size: number): QrPixels {
  const modules = qr_modules(text)
  const n = modules.size
  const m = n + 2
  const side = Math.floor(size)
  const dark = new Uint8Array(side * side)
  const inner_end = side * m - size
  for (let py = 0; py < side; py++) {
    const ym = py * m
    if (ym < size || ym >= inner_end) continue
    const row = Math.floor(ym / size) - 1
    for (let px = 0; px < side; px++) {
      const xm = px * m
      if (xm < size || xm >= inner_end) continue
      const column = Math.floor(xm / size) - 1
      if (modules.get(row, column)) dark[py * side + px] = 1
    }
  }
  return { side, dark }
}

export async function render_qr_code(text: string, size: number): Promise<ReceiptCanvas> {
  const { side, dark } = qr_pixels(text, size)
  const surface = create_surface(side, side)
  if (!surface) throw new Error('تعذر إنشاء Canvas للإيصال')
  const image = surface.context.createImageData(side, side)
  for (let i = 0; i < dark.length; i++) {
    const level = dark[i] ? 0 : 255
    image.data[i * 4] = level
    image.data[i * 4 + 1] = level
    image.data[i * 4 + 2] = level
    image.data[i * 4 + 3] = 255
  }
  surface.context.putImageData(image, 0, 0)
  return surface.canvas
}
