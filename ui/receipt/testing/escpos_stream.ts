// Reads a receipt's ESC/POS stream back for checks: ESC @, ESC a 1, one or
// more GS v 0 raster images, four line feeds and GS V 0, and nothing else.
// The images are read as one raster, their rows one after the other.

export interface RasterImage {
  width_bytes: number
  rows: number
  // Where the image's first row starts in the stream.
  offset: number
}

export interface ReceiptStream {
  images: RasterImage[]
  // Every image's rows, top to bottom.
  rows: number
  width_bytes: number
  black(x: number, y: number): boolean
}

const START = [27, 64, 27, 97, 1]
const TRAILER = [10, 10, 10, 10, 29, 86, 0]

function bytes_at(stream: ArrayLike<number>, at: number, expected: number[]): boolean {
  return expected.every((byte, i) => stream[at + i] === byte)
}

export function read_receipt_stream(stream: ArrayLike<number>): ReceiptStream {
  if (!bytes_at(stream, 0, START)) throw new Error('the stream does not start with ESC @, ESC a 1')
  const images: RasterImage[] = []
  let at = START.length
  while (bytes_at(stream, at, [29, 118, 48, 0])) {
    const width_bytes = stream[at + 4] + 256 * stream[at + 5]
    const rows = stream[at + 6] + 256 * stream[at + 7]
    images.push({ width_bytes, rows, offset: at + 8 })
    at += 8 + width_bytes * rows
  }
  if (images.length === 0) throw new Error(`no GS v 0 image at byte ${at}`)
  if (at + TRAILER.length !== stream.length || !bytes_at(stream, at, TRAILER)) {
    throw new Error(`byte ${at} of ${stream.length}: the last image is not followed by four line feeds and GS V 0 alone`)
  }
  const widths = new Set(images.map((image) => image.width_bytes))
  if (widths.size !== 1) throw new Error(`images of different widths: ${[...widths].join(', ')} bytes`)
  const width_bytes = images[0].width_bytes
  // The first row of each image, to find the image that holds a row.
  const firsts: number[] = []
  let rows = 0
  for (const image of images) {
    firsts.push(rows)
    rows += image.rows
  }
  const image_of = (y: number): number => {
    let low = 0
    let high = images.length - 1
    while (low < high) {
      const middle = (low + high + 1) >> 1
      if (firsts[middle] <= y) low = middle
      else high = middle - 1
    }
    return low
  }
  return {
    images,
    rows,
    width_bytes,
    black(x, y) {
      const k = image_of(y)
      const byte = stream[images[k].offset + (y - firsts[k]) * width_bytes + (x >> 3)]
      return ((byte >> (7 - (x & 7))) & 1) === 1
    },
  }
}
