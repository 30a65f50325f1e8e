import { describe, expect, it } from 'vitest'
import { raster_image_heights, receipt_to_escpos, type PixelBands, type PixelImage } from './escpos'
import { read_receipt_stream } from './testing/escpos_stream'

// A bitmap from rows of pixel specs: a grey level, or [r, g, b, a].
function bitmap(rows: Array<Array<number | [number, number, number, number]>>): PixelImage {
  const height = rows.length
  const width = rows[0]?.length ?? 0
  const data = new Uint8ClampedArray(width * height * 4)
  rows.forEach((row, y) =>
    row.forEach((pixel, x) => {
      const [r, g, b, a] = typeof pixel === 'number' ? [pixel, pixel, pixel, 255] : pixel
      data.set([r, g, b, a], (y * width + x) * 4)
    }),
  )
  return { width, height, data }
}

const W = 255
const K = 0

describe('ESC/POS raster stream', () => {
  it('frames the raster with initialise, centre, GS v 0, four line feeds and a full cut', () => {
    // 10 pixels wide: two bytes per row, the last six bits of each row unused.
    const bytes = receipt_to_escpos(
      bitmap([
        [K, W, W, W, W, W, W, K, K, W],
        [W, W, W, W, W, W, W, W, W, K],
      ]),
    )
    expect(Array.from(bytes)).toEqual([
      27, 64, 27, 97, 1, 29, 118, 48, 0, 2, 0, 2, 0,
      0b10000001, 0b10000000,
      0b00000000, 0b01000000,
      10, 10, 10, 10, 29, 86, 0,
    ])
  })

  it('prints grey 164 black and 165 white, and any pixel with alpha below 128 white', () => {
    const bytes = receipt_to_escpos(
      bitmap([[164, 165, [0, 0, 0, 127], [0, 0, 0, 128], [255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [200, 150, 120, 255]]]),
    )
    // Pure red (76.245), green (149.685) and blue (29.07) are all dark; (200, 150, 120) is 161.53.
    expect(bytes[13]).toBe(0b10011111)
    expect(bytes.length).toBe(20 + 1)
  })

  it('weighs the channels exactly: lightness 165 even by one part in a thousand stays white', () => {
    // 299·165 + 587·165 + 114·165 = 165000 exactly; one less in blue drops below.
    const bytes = receipt_to_escpos(bitmap([[[165, 165, 165, 255], [165, 165, 164, 255]]]))
    expect(bytes[13]).toBe(0b01000000)
  })

  it('writes the row and byte counts little-endian, 20 + B × H bytes in all', () => {
    const wide = { width: 2049, height: 300, data: new Uint8ClampedArray(2049 * 300 * 4) }
    const bytes = receipt_to_escpos(wide)
    expect(Array.from(bytes.subarray(9, 13))).toEqual([257 % 256, 1, 300 % 256, 1])
    expect(bytes.length).toBe(20 + 257 * 300)
  })

  it.each([
    [0, [0]],
    [1, [1]],
    [65_535, [65_535]],
    [65_536, [65_535, 1]],
    [3 * 65_535 + 2, [65_535, 65_535, 65_535, 2]],
  ])('a bitmap of %d rows goes as images of %j rows', (height, heights) => {
    expect(raster_image_heights(height)).toEqual(heights)
  })

  it('sends a bitmap taller than 65,535 rows as images of the same width, one after the other, every row in order', () => {
    // 12 pixels wide (two bytes a row, four bits unused); row y carries the low 12 bits of y.
    const width = 12
    const height = 2 * 65_535 + 7
    const ink = (x: number, y: number) => ((y >> x) & 1) === 1
    const source: PixelBands = {
      width,
      height,
      *bands() {
        // Bands that do not line up with the images.
        for (let top = 0; top < height; top += 1000) {
          const rows = Math.min(1000, height - top)
          const data = new Uint8ClampedArray(width * rows * 4).fill(255)
          for (let r = 0; r < rows; r++) {
            for (let x = 0; x < width; x++) if (ink(x, top + r)) data.fill(0, (r * width + x) * 4, (r * width + x) * 4 + 3)
          }
          yield { width, height: rows, data }
        }
      },
    }
    const bytes = receipt_to_escpos(source)
    const stream = read_receipt_stream(bytes)
    expect(stream.images.map((image) => [image.width_bytes, image.rows])).toEqual([
      [2, 65_535],
      [2, 65_535],
      [2, 7],
    ])
    expect(bytes.length).toBe(5 + 3 * 8 + 2 * height + 7)
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < 16; x++) {
        if (stream.black(x, y) !== (x < width && ink(x, y))) throw new Error(`pixel ${x},${y}`)
      }
    }
  })

  it('fails with its own text when the pixels cannot be read', () => {
    const unreadable = { width: 8, height: 8, getContext: () => null } as unknown as HTMLCanvasElement
    expect(() => receipt_to_escpos(unreadable)).toThrowError('تعذر قراءة صورة الإيصال')
    const throwing = {
      width: 8,
      height: 8,
      getContext: () => ({
        getImageData: () => {
          throw new Error('tainted')
        },
      }),
    } as unknown as HTMLCanvasElement
    expect(() => receipt_to_escpos(throwing)).toThrowError('تعذر قراءة صورة الإيصال')

    // Bands that come short of the height, or that are not the bitmap's width.
    const band = (width: number, height: number): PixelImage => ({ width, height, data: new Uint8ClampedArray(width * height * 4) })
    for (const bands of [[band(8, 4)], [band(8, 4), band(16, 4)], [band(8, 6), band(8, 6)]]) {
      expect(() => receipt_to_escpos({ width: 8, height: 8, bands: () => bands })).toThrowError('تعذر قراءة صورة الإيصال')
    }
  })
})
