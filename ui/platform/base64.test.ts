// The pages' one base64 codec, checked against Node's own.
import { describe, expect, it } from 'vitest'
import { base64_to_bytes, bytes_to_base64 } from './base64'

// Compared as buffers: an element-wise comparison of millions of values takes minutes.
const buffer = (bytes: Uint8Array) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length)
const reference = (bytes: Uint8Array) => buffer(bytes).toString('base64')

// Varied bytes of a given size, every value present once there are 256.
function bytes_of(size: number): Uint8Array {
  const bytes = new Uint8Array(size)
  let state = 7
  for (let i = 0; i < size; i++) {
    state = (state * 1103515245 + 12345) >>> 0
    bytes[i] = i < 256 ? i : state >>> 24
  }
  return bytes
}

describe('base64', () => {
  it('writes the padded standard form and reads it back, every byte value and sizes around each group of three', () => {
    const sizes = [0, 1, 2, 3, 4, 5, 6, 7, 255, 256, 257, 0x8000 - 1, 0x8000, 0x8000 + 1, 0x8000 * 3 + 2]
    for (const size of sizes) {
      const bytes = bytes_of(size)
      const text = bytes_to_base64(bytes)
      expect(text, `${size} bytes`).toBe(reference(bytes))
      expect(buffer(base64_to_bytes(text)).equals(buffer(bytes)), `${size} bytes`).toBe(true)
    }
  })

  it('takes a view into a larger buffer as only its own bytes', () => {
    const whole = bytes_of(64)
    const view = whole.subarray(5, 13)
    expect(bytes_to_base64(view)).toBe(reference(view))
  })

  // Far more bytes than one call of String.fromCharCode may take as arguments.
  it('carries a raster of megabytes both ways', () => {
    const bytes = bytes_of(6 * 1024 * 1024)
    const text = bytes_to_base64(bytes)
    expect(text.length).toBe(Math.ceil(bytes.length / 3) * 4)
    expect(text === reference(bytes)).toBe(true)
    expect(buffer(base64_to_bytes(text)).equals(buffer(bytes))).toBe(true)
  })

  it('refuses a text that is not base64', () => {
    for (const text of ['Zm9v!A==', 'Z', 'Zm9vY', 'Zg==Zg==', '\u0642\u0647==']) {
      expect(() => base64_to_bytes(text), text).toThrow()
    }
  })
})
