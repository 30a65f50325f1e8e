// A receipt bitmap as the ESC/POS stream of one printed receipt: initialise,
// centre, the raster images, four line feeds and a full cut. GS v 0 counts an
// image's rows in two bytes, so a taller receipt goes as several images of the
// same width, one right after the other: the printer feeds no gap between them.
import { context_of, type ReceiptCanvas } from './canvas'

export const PIXELS_UNREADABLE = 'تعذر قراءة صورة الإيصال'
export const MAX_RASTER_ROWS = 65_535

// RGBA, 8 bits per channel, not premultiplied, rows from the top.
export interface PixelImage {
  width: number
  height: number
  data: ArrayLike<number>
}

// A bitmap handed over a band of rows at a time, top to bottom, so that the
// pixels of a tall receipt are never all held at once.
export interface PixelBands {
  width: number
  height: number
  bands(): Iterable<PixelImage>
}

export type ReceiptBitmap = ReceiptCanvas | PixelImage | PixelBands

function pixels_of(canvas: ReceiptCanvas): PixelImage {
  try {
    const context = context_of(canvas)
    if (context) return context.getImageData(0, 0, canvas.width, canvas.height)
  } catch {
    // reported below
  }
  throw new Error(PIXELS_UNREADABLE)
}

function bands_of(bitmap: ReceiptBitmap): PixelBands {
  if ('bands' in bitmap) return bitmap
  if ('data' in bitmap) return { width: bitmap.width, height: bitmap.height, bands: () => [bitmap] }
  return { width: bitmap.width, height: bitmap.height, bands: () => [pixels_of(bitmap)] }
}

// The rows of each image, top to bottom: as many full images as fit, the rest in the last.
export function raster_image_heights(height: number): number[] {
  const heights: number[] = []
  for (let left = height; left > MAX_RASTER_ROWS; left -= MAX_RASTER_ROWS) heights.push(MAX_RASTER_ROWS)
  heights.push(height - MAX_RASTER_ROWS * heights.length)
  return heights
}

const START = [27, 64, 27, 97, 1]
const TRAILER = [10, 10, 10, 10, 29, 86, 0]
const IMAGE_HEADER_BYTES = 8

function valid_size(width: unknown, height: unknown): boolean {
  return Number.isInteger(width) && Number.isInteger(height) && (width as number) >= 0 && (height as number) >= 0
}

// The pixels as one 32-bit word each, when they are bytes laid out to allow it.
function words_of(data: ArrayLike<number>): Uint32Array | null {
  if (!(data instanceof Uint8ClampedArray || data instanceof Uint8Array) || data.byteOffset % 4 !== 0) return null
  return new Uint32Array(data.buffer, data.byteOffset, data.length >> 2)
}

export function receipt_to_escpos(bitmap: ReceiptBitmap): Uint8Array {
  const source = bands_of(bitmap)
  const { width, height } = source
  if (!valid_size(width, height)) throw new Error(PIXELS_UNREADABLE)
  const row_bytes = Math.ceil(width / 8)
  const images = raster_image_heights(height)
  const out = new Uint8Array(START.length + IMAGE_HEADER_BYTES * images.length + row_bytes * height + TRAILER.length)
  out.set(START, 0)
  let at = START.length
  for (const rows of images) {
    out.set([29, 118, 48, 0, row_bytes % 256, Math.floor(row_bytes / 256) % 256, rows % 256, Math.floor(rows / 256) % 256], at)
    at += IMAGE_HEADER_BYTES + row_bytes * rows
  }
  out.set(TRAILER, at)

  let y = 0
  for (const band of source.bands()) {
    const { height: rows, data } = band
    if (band.width !== width || !valid_size(width, rows) || y + rows > height || data.length < width * rows * 4) {
      throw new Error(PIXELS_UNREADABLE)
    }
    const words = words_of(data)
    for (let r = 0; r < rows; r++, y++) {
      // Row y lies in image ⌊y / 65,535⌋, after that image's header and every header before it.
      const row = START.length + IMAGE_HEADER_BYTES * (Math.floor(y / MAX_RASTER_ROWS) + 1) + row_bytes * y
      for (let x = 0; x < width; x++) {
        const i = r * width + x
        // Most of a receipt is opaque white: all four bytes 255, in either byte order.
        if (words && words[i] === 0xffffffff) continue
        const p = i * 4
        // Lightness (299 R + 587 G + 114 B) / 1000 below 165, compared without dividing.
        if (data[p + 3] >= 128 && 299 * data[p] + 587 * data[p + 1] + 114 * data[p + 2] < 165_000) {
          out[row + (x >> 3)] |= 0x80 >> (x & 7)
        }
      }
    }
  }
  if (y !== height) throw new Error(PIXELS_UNREADABLE)
  return out
}
