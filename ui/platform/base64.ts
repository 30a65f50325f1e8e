// Bytes as base64 (RFC 4648, standard alphabet, with padding): the form they
// take to and from the native side, in a call's bytes lines and in HTTP bodies.
// The engine's own codec where it has one (Uint8Array.prototype.toBase64 and
// Uint8Array.fromBase64), else btoa and atob over a binary string. Reading is
// as forgiving as both are (ASCII whitespace, padding left out); the native
// side writes only the strict form.

interface EngineEncoder {
  toBase64?: (this: Uint8Array) => string
}
interface EngineDecoder {
  fromBase64?: (text: string) => Uint8Array
}

// String.fromCharCode takes the bytes as arguments, and an engine bounds the
// number of arguments of one call: a slice at a time.
const SLICE = 0x8000

export function bytes_to_base64(bytes: Uint8Array): string {
  const own = (bytes as EngineEncoder).toBase64
  if (typeof own === 'function') return own.call(bytes)
  let binary = ''
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE))
  }
  return btoa(binary)
}

// Throws on a text that is not base64.
export function base64_to_bytes(text: string): Uint8Array {
  const own = (Uint8Array as EngineDecoder).fromBase64
  if (typeof own === 'function') return own(text)
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}
