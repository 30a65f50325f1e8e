// Reading an ESC/POS receipt stream back: its GS v 0 raster images as pixels, a
// region of them as a greyscale image for a real QR reader (zbarimg).
import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { read_receipt_stream, type ReceiptStream } from '../../ui/receipt/testing/escpos_stream'

export type Raster = Pick<ReceiptStream, 'width_bytes' | 'rows' | 'black'>

// Every image of the stream as one raster; throws when the stream is not framed as a receipt.
export function raster_of(stream: Uint8Array): ReceiptStream {
  return read_receipt_stream(stream)
}

// The longest stretch of rows without one black pixel: a band painted blank shows here.
export function longest_blank_run(stream: Uint8Array, raster: ReceiptStream): number {
  let longest = 0
  let run = 0
  for (const image of raster.images) {
    for (let row = 0; row < image.rows; row++) {
      const start = image.offset + row * image.width_bytes
      const ink = stream.subarray(start, start + image.width_bytes).some((byte) => byte !== 0)
      run = ink ? 0 : run + 1
      longest = Math.max(longest, run)
    }
  }
  return longest
}

export function last_black_row(raster: Raster): number {
  for (let y = raster.rows - 1; y >= 0; y--) {
    for (let x = 0; x < raster.width_bytes * 8; x++) if (raster.black(x, y)) return y
  }
  return -1
}

// The pixels of one row from `from` up to (not including) `to`, as "#" for black and "." for white.
export function row_text(raster: Raster, y: number, from: number, to: number): string {
  let text = ''
  for (let x = from; x < to; x++) text += raster.black(x, y) ? '#' : '.'
  return text
}

// A square cut out of the raster, with a white margin, as binary PGM.
export function region_pgm(raster: Raster, left: number, top: number, size: number, margin = 20): Buffer {
  const side = size + 2 * margin
  const pixels = Buffer.alloc(side * side, 255)
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) if (raster.black(left + x, top + y)) pixels[(y + margin) * side + x + margin] = 0
  }
  return Buffer.concat([Buffer.from(`P5\n${side} ${side}\n255\n`), pixels])
}

// The text of the QR symbol in the image, as Debian's zbarimg reads it.
export async function zbar_decode(image: Buffer): Promise<string> {
  const folder = mkdtempSync(join(tmpdir(), 'velmora-qr-'))
  try {
    const file = join(folder, 'qr.pgm')
    writeFileSync(file, image)
    return await new Promise((resolve, reject) => {
      execFile('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', file], (error, stdout) =>
        error ? reject(error) : resolve(stdout.replace(/\n$/, '')),
      )
    })
  } finally {
    rmSync(folder, { recursive: true, force: true })
  }
}
