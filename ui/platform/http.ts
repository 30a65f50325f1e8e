// The pages' side of the shell's HTTP service: one fetch-like call that
// answers the status and the whole body. A failure of the service (scope,
// network, TLS) is its bare text.
import { base64_to_bytes, bytes_to_base64 } from './base64'
import { invoke, invoke_text } from './invoke'

export type HttpBody = string | Uint8Array | FormData

export interface HttpRequest {
  method: string
  url: string
  headers?: Array<[string, string]>
  body?: HttpBody
  // The answer is read only as JSON: its text (and bytes) may then carry the
  // non-ASCII characters of its strings as \u escapes, the same JSON value,
  // which keeps a catalogue's text one byte a character in the page.
  json?: boolean
}

export interface HttpResponse {
  status: number
  statusText: string
  url: string
  headers: Array<[string, string]>
  body: Uint8Array
  // The body as the text it is, when it came as UTF-8 text: read as it is,
  // never turned into bytes and back (a catalogue is megabytes of it).
  text?: string
}

export type HttpDriver = (request: HttpRequest) => Promise<HttpResponse>

// Empty in the program, which goes to the shell's HTTP service; tests put a
// recording fake here.
let driver: HttpDriver | null = null

export function set_http_driver(next: HttpDriver | null): void {
  driver = next
}

export function http_fetch(request: HttpRequest): Promise<HttpResponse> {
  if (!driver) return shell_fetch(request)
  return driver(request)
}

// The body read as UTF-8, a leading byte-order mark dropped.
export function response_text(response: HttpResponse): string {
  if (response.text === undefined) return new TextDecoder('utf-8').decode(response.body)
  return response.text.startsWith('\uFEFF') ? response.text.slice(1) : response.text
}

export interface EncodedBody {
  bytes: Uint8Array | null // null: no body
  content_type: string | null // set only when the encoding decides it (multipart boundary)
}

// A FormData body is written as multipart/form-data by the engine itself, which
// also chooses the boundary that the Content-Type announces.
export async function encode_body(body: HttpBody | undefined): Promise<EncodedBody> {
  if (body === undefined) return { bytes: null, content_type: null }
  if (typeof body === 'string') return { bytes: new TextEncoder().encode(body), content_type: null }
  if (body instanceof Uint8Array) return { bytes: body, content_type: null }
  const encoder = new Request('http://localhost/', { method: 'POST', body })
  return { bytes: new Uint8Array(await encoder.arrayBuffer()), content_type: encoder.headers.get('content-type') }
}

interface SentResponse {
  status: number
  statusText: string
  url: string
  headers: Array<[string, string]>
  rid: number
}

// A body read answers a tag and the chunk: "t" text, "b" base64 bytes; in
// upper case for the last chunk.
interface BodyChunk {
  part: string | Uint8Array
  done: boolean
}

function read_chunk(answer: string): BodyChunk {
  const tag = answer.charAt(0)
  const done = tag === 'T' || tag === 'B'
  if (tag === 't' || tag === 'T') return { part: answer.slice(1), done }
  if (tag === 'b' || tag === 'B') return { part: base64_to_bytes(answer.slice(1)), done }
  throw new Error('unreadable body chunk')
}

function joined_bytes(parts: ReadonlyArray<string | Uint8Array>): Uint8Array {
  const encoder = new TextEncoder()
  const pieces = parts.map((part) => (typeof part === 'string' ? encoder.encode(part) : part))
  const whole = new Uint8Array(pieces.reduce((size, piece) => size + piece.length, 0))
  let offset = 0
  for (const piece of pieces) {
    whole.set(piece, offset)
    offset += piece.length
  }
  return whole
}

// The exchange through plugin:http: start it, await the answer's head, then
// read the body chunk by chunk until its end.
export async function shell_fetch(request: HttpRequest): Promise<HttpResponse> {
  const encoded = await encode_body(request.body)
  const headers: Array<[string, string]> = [...(request.headers ?? [])]
  if (encoded.content_type && !headers.some(([name]) => name.toLowerCase() === 'content-type')) {
    headers.push(['Content-Type', encoded.content_type])
  }
  const body = encoded.bytes && encoded.bytes.length > 0 ? bytes_to_base64(encoded.bytes) : null
  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: { method: request.method, url: request.url, headers, body },
    ...(request.json ? { asciiJson: true } : {}),
  })
  const head = await invoke<SentResponse>('plugin:http|fetch_send', { rid })

  const parts: Array<string | Uint8Array> = []
  const read = () => invoke_text('plugin:http|fetch_read_body', { rid: head.rid })
  // Once a body takes more than one chunk, the next one is asked for while
  // the page takes the one before; the read ahead of the last chunk is
  // refused ("read to its end") and nobody waits for it.
  let reading = read()
  let ahead: Promise<string> | null = null
  try {
    for (;;) {
      const answer = await reading
      let chunk: BodyChunk
      try {
        chunk = read_chunk(answer)
      } catch (error) {
        await invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => undefined)
        throw error
      }
      if (chunk.part.length > 0) parts.push(chunk.part)
      if (chunk.done) break
      reading = ahead ?? read()
      ahead = read()
    }
  } finally {
    ahead?.catch(() => undefined)
  }
  const response = { status: head.status, statusText: head.statusText, url: head.url, headers: head.headers }
  if (!parts.every((part) => typeof part === 'string')) return { ...response, body: joined_bytes(parts) }
  // Text throughout: the bytes are made only if someone asks for them.
  const text = parts.join('')
  let bytes: Uint8Array | null = null
  return {
    ...response,
    text,
    get body() {
      bytes ??= new TextEncoder().encode(text)
      return bytes
    },
  }
}
