// Draws the application tile (teal rounded square, white V) and writes the
// icon files under icons/: PNGs, a multi-size .ico and an .icns.
//   node tools/icons/make_icons.mjs
import { deflateSync } from 'node:zlib'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'

const OUT = resolve(import.meta.dirname, '..', '..', 'icons')

function draw(size) {
  const px = Buffer.alloc(size * size * 4)
  const s = size / 32
  const r = 6 * s
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const fx = (x + 0.5) / s, fy = (y + 0.5) / s
      const cx = fx < 6 ? 6 - fx : fx > 26 ? fx - 26 : 0
      const cy = fy < 6 ? 6 - fy : fy > 26 ? fy - 26 : 0
      if (cx * cx + cy * cy > (r / s) * (r / s)) continue
      const left = 9 + ((fy - 8) * 7) / 15, right = 23 - ((fy - 8) * 7) / 15
      const stroke = fy >= 8 && fy <= 24 && ((fx >= left && fx <= left + 3) || (fx >= right - 3 && fx <= right))
      const i = (y * size + x) * 4
      px[i] = stroke ? 255 : 15
      px[i + 1] = stroke ? 255 : 118
      px[i + 2] = stroke ? 255 : 110
      px[i + 3] = 255
    }
  }
  return px
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
function crc32(buf) {
  let c = 0xffffffff
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}
function chunk(type, data) {
  const len = Buffer.alloc(4)
  len.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([len, body, crc])
}
export function png(size) {
  const px = draw(size)
  const raw = Buffer.alloc(size * (size * 4 + 1))
  for (let y = 0; y < size; y++) px.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4)
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(size, 0)
  ihdr.writeUInt32BE(size, 4)
  ihdr[8] = 8
  ihdr[9] = 6
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

function ico(sizes) {
  const images = sizes.map(png)
  const head = Buffer.alloc(6 + 16 * sizes.length)
  head.writeUInt16LE(0, 0)
  head.writeUInt16LE(1, 2)
  head.writeUInt16LE(sizes.length, 4)
  let offset = head.length
  sizes.forEach((size, i) => {
    const e = 6 + i * 16
    head[e] = size >= 256 ? 0 : size
    head[e + 1] = size >= 256 ? 0 : size
    head.writeUInt16LE(1, e + 4)
    head.writeUInt16LE(32, e + 6)
    head.writeUInt32LE(images[i].length, e + 8)
    head.writeUInt32LE(offset, e + 12)
    offset += images[i].length
  })
  return Buffer.concat([head, ...images])
}

function icns() {
  const parts = [['ic07', 128], ['ic08', 256], ['ic09', 512]].map(([type, size]) => {
    const data = png(size)
    const h = Buffer.alloc(8)
    h.write(type, 0, 'ascii')
    h.writeUInt32BE(data.length + 8, 4)
    return Buffer.concat([h, data])
  })
  const body = Buffer.concat(parts)
  const h = Buffer.alloc(8)
  h.write('icns', 0, 'ascii')
  h.writeUInt32BE(body.length + 8, 4)
  return Buffer.concat([h, body])
}

mkdirSync(OUT, { recursive: true })
writeFileSync(join(OUT, '32x32.png'), png(32))
writeFileSync(join(OUT, '128x128.png'), png(128))
writeFileSync(join(OUT, '128x128@2x.png'), png(256))
writeFileSync(join(OUT, 'icon.ico'), ico([16, 24, 32, 48, 64, 256]))
writeFileSync(join(OUT, 'icon.icns'), icns())
