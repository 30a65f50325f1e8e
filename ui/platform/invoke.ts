// The one way the pages talk to the native side. A call crosses as JSON text
// (bytes as base64 lines after it) and comes back as JSON text; a refusal
// arrives as the bare failure text.
import { base64_to_bytes, bytes_to_base64 } from './base64'

export type InvokeArgs = Record<string, unknown> | Uint8Array

// Carries one call to the native side: resolves with the answer's JSON text,
// rejects with the failure text.
export type InvokeTransport = (message: string) => Promise<string>

// The bridge lives in a script world of its own that the pages cannot reach:
// a call goes to it as a "velmora:call" event on the window, whose detail is
// the call's id, a space and the message; it cancels the event to say that it
// took the call, and answers later with a "velmora:answer" event whose detail
// is the id, a space, "1" (the answer follows) or "0" (the failure text
// follows), a space and the text.
const CALL_EVENT = 'velmora:call'
const ANSWER_EVENT = 'velmora:answer'

interface Waiting {
  // Reads the answer's text and settles the caller's promise with what it read.
  resolve(answer: string): void
  reject(text: string): void
}

const waiting = new Map<string, Waiting>()
let next_id = 0
let listening = false

function on_answer(event: Event): void {
  const detail: unknown = (event as CustomEvent).detail
  if (typeof detail !== 'string') return
  const first = detail.indexOf(' ')
  const second = detail.indexOf(' ', first + 1)
  if (first <= 0 || second !== first + 2) return
  const id = detail.slice(0, first)
  const call = waiting.get(id)
  if (!call) return
  waiting.delete(id)
  const text = detail.slice(second + 1)
  if (detail[first + 1] === '1') call.resolve(text)
  else call.reject(text)
}

function bridge_call<T>(message: string, read: (answer: string) => T): Promise<T> {
  if (typeof window === 'undefined') return Promise.reject('the native bridge is not available')
  if (!listening) {
    window.addEventListener(ANSWER_EVENT, on_answer)
    listening = true
  }
  const id = `p${++next_id}`
  return new Promise<T>((resolve, reject) => {
    waiting.set(id, {
      resolve: (answer) => {
        try {
          resolve(read(answer))
        } catch (error) {
          reject(error)
        }
      },
      reject,
    })
    const taken = !window.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: `${id} ${message}`, cancelable: true }))
    if (!taken) {
      waiting.delete(id)
      reject('the native bridge is not available')
    }
  })
}

const as_text = (answer: string): string => answer
const bridge_transport: InvokeTransport = (message) => bridge_call(message, as_text)

let transport: InvokeTransport = bridge_transport

// Tests replace the transport; nothing else does.
export function set_invoke_transport(next: InvokeTransport | null): void {
  transport = next ?? bridge_transport
}

// Each promise between the answer and the caller lengthens a round trip
// (measured: tens of microseconds each): on the bridge, the answer is read
// where it arrives and settles the caller's promise itself. A call that
// cannot be written (a value JSON cannot hold) is a rejection, not a throw.
function call<T>(name: string, args: InvokeArgs, read: (answer: string) => T): Promise<T> {
  try {
    const message = encode_call(name, args)
    return transport === bridge_transport ? bridge_call(message, read) : transport(message).then(read)
  } catch (error) {
    return Promise.reject(error)
  }
}

// Bytes cross as base64 on lines of their own after the call's JSON, which
// names the members they belong to ("binary") or says they are the whole
// payload ("bytes": true): a JSON array of numbers would be two to four times
// larger and cost the native side one JSON value per byte.
export function encode_call(name: string, args: InvokeArgs = {}): string {
  if (args instanceof Uint8Array) return `${JSON.stringify({ cmd: name, bytes: true })}\n${bytes_to_base64(args)}`
  let plain: Record<string, unknown> | null = null
  const binary: string[] = []
  const lines: string[] = []
  for (const key of Object.keys(args)) {
    const value = args[key]
    if (!(value instanceof Uint8Array)) continue
    plain ??= { ...args }
    delete plain[key]
    binary.push(key)
    lines.push(bytes_to_base64(value))
  }
  if (plain === null) return JSON.stringify({ cmd: name, args })
  // Concatenated rather than joined: the engine keeps the parts and copies a long text once, when it is sent.
  let message = JSON.stringify({ cmd: name, args: plain, binary })
  for (const line of lines) message += `\n${line}`
  return message
}

// A call as the native side reads it, bytes as the arrays of numbers that they
// stand for: for tests that stand in for the native side.
export function decode_call(message: string): { cmd: string; args?: Record<string, unknown>; bytes?: number[] } {
  const [head, ...lines] = message.split('\n')
  const call = JSON.parse(head!) as { cmd: string; args?: Record<string, unknown>; bytes?: unknown; binary?: string[] }
  if (call.bytes === true) return { cmd: call.cmd, bytes: Array.from(base64_to_bytes(lines[0] ?? '')) }
  if (!call.binary) return { cmd: call.cmd, args: call.args }
  const args = { ...call.args }
  call.binary.forEach((key, i) => {
    args[key] = Array.from(base64_to_bytes(lines[i] ?? ''))
  })
  return { cmd: call.cmd, args }
}

const as_json = (answer: string): unknown => (answer === '' ? null : JSON.parse(answer))

export function invoke<T = unknown>(name: string, args: InvokeArgs = {}): Promise<T> {
  return call(name, args, as_json) as Promise<T>
}

// A command whose answer is a text of its own rather than JSON (a body read).
export function invoke_text(name: string, args: InvokeArgs = {}): Promise<string> {
  return call(name, args, as_text)
}
