// Reading an ESC/POS receipt stream back: the GS v 0 raster as pixels, a region
// of it as a greyscale image for a real QR reader (zbarimg).
import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

export interface Raster {
  width_bytes: number
  rows: number
  black(x: number, y: number): boolean
}

export function raster_of(stream: Uint8Array): Raster {
  const width_bytes = stream[9] + 256 * stream[10]
  const rows = stream[11] + 256 * stream[12]
  return {
    width_bytes,
    rows,
    black: (x, y) => ((stream[13 + y * width_bytes + (x >> 3)] >> (7 - (x & 7))) & 1) === 1,
  }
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
