// A receipt bitmap as the ESC/POS stream of one printed receipt: initialise,
// centre, one GS v 0 raster image, four line feeds and a full cut.
import { context_of, type ReceiptCanvas } from './canvas'

export const PIXELS_UNREADABLE = 'تعذر قراءة صورة الإيصال'

// RGBA, 8 bits per channel, not premultiplied, rows from the top.
export interface PixelImage {
  width: number
  height: number
  data: ArrayLike<number>
}

export type ReceiptBitmap = ReceiptCanvas | PixelImage

function pixels_of(bitmap: ReceiptBitmap): PixelImage {
  if ('data' in bitmap) return bitmap
  try {
    const context = context_of(bitmap)
    if (context) return context.getImageData(0, 0, bitmap.width, bitmap.height)
  } catch {
    // reported below
  }
  throw new Error(PIXELS_UNREADABLE)
}

const HEADER = [27, 64, 27, 97, 1, 29, 118, 48, 0]
const TRAILER = [10, 10, 10, 10, 29, 86, 0]

export function receipt_to_escpos(bitmap: ReceiptBitmap): number[] {
  const { width, height, data } = pixels_of(bitmap)
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0 || data.length < width * height * 4) {
    throw new Error(PIXELS_UNREADABLE)
  }
  const row_bytes = Math.ceil(width / 8)
  const start = HEADER.length + 4
  const out = new Array<number>(start + row_bytes * height + TRAILER.length).fill(0)
  HEADER.forEach((byte, i) => (out[i] = byte))
  out[HEADER.length] = row_bytes % 256
  out[HEADER.length + 1] = Math.floor(row_bytes / 256) % 256
  out[HEADER.length + 2] = height % 256
  out[HEADER.length + 3] = Math.floor(height / 256) % 256
  for (let y = 0; y < height; y++) {
    const row = start + y * row_bytes
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4
      // Lightness (299 R + 587 G + 114 B) / 1000 below 165, compared without dividing.
      if (data[p + 3] >= 128 && 299 * data[p] + 587 * data[p + 1] + 114 * data[p + 2] < 165_000) {
        out[row + (x >> 3)] |= 0x80 >> (x & 7)
      }
    }
  }
  TRAILER.forEach((byte, i) => (out[start + row_bytes * height + i] = byte))
  return out
}
