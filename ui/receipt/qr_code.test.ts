import jsQR from 'jsqr'
import QRCode from 'qrcode'
import { describe, expect, it } from 'vitest'
import { qr_pixels } from './qr_code'

function rgba(side: number, dark: Uint8Array): Uint8ClampedArray {
  const data = new Uint8ClampedArray(side * side * 4)
  dark.forEach((d, i) => data.set(d ? [0, 0, 0, 255] : [255, 255, 255, 255], i * 4))
  return data
}

describe('QR image', () => {
  it.each([
    ['a ZATCA-style base64 TLV', 'AQxWZWxtb3JhIFN0b3JlAg8zMDAwMDAwMDAwMDAwMDMDFDIwMjQtMDMtMDVUMTA6MzA6MDBaBAUxMS41MAUEMS41MA=='],
    ['Arabic text, carried as UTF-8 bytes', 'متجر النخبة - فاتورة ٧٧'],
    ['digits then letters', '12345678901234567890ABCDEFabc'],
  ])('%s decodes back to its text', (_name, text) => {
    for (const size of [220, 180]) {
      const { side, dark } = qr_pixels(text, size)
      expect(side).toBe(size)
      const found = jsQR(rgba(side, dark), side, side)
      expect(found).not.toBeNull()
      expect(Buffer.from(found!.binaryData).toString('utf8')).toBe(text)
    }
  })

  it('maps modules to pixels with a one-module quiet zone and a fractional module size', () => {
    const text = 'VELMORA'
    const modules = QRCode.create(text, { errorCorrectionLevel: 'M' }).modules
    const n = modules.size
    const size = 220
    const s = size / (n + 2)
    const { side, dark } = qr_pixels(text, size)
    for (let py = 0; py < side; py++) {
      for (let px = 0; px < side; px++) {
        const inside = px >= s && px < side - s && py >= s && py < side - s
        const expected = inside && modules.get(Math.floor((py - s) / s), Math.floor((px - s) / s)) ? 1 : 0
        if (dark[py * side + px] !== expected) throw new Error(`pixel ${px},${py}`)
      }
    }
    // Version 1 at level M: 21 modules, s = 220 / 23; the finder's corner starts at pixel 10.
    expect(n).toBe(21)
    expect(dark[9 * side + 9]).toBe(0)
    expect(dark[10 * side + 10]).toBe(1)
  })
})
