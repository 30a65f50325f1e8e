// The one way the pages talk to the native side. A call crosses as JSON text
// and comes back as JSON text; a refusal arrives as the bare failure text.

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

function bridge_transport(message: string): Promise<string> {
  if (typeof window === 'undefined') return Promise.reject('the native bridge is not available')
  if (!listening) {
    window.addEventListener(ANSWER_EVENT, on_answer)
    listening = true
  }
  const id = `p${++next_id}`
  return new Promise<string>((resolve, reject) => {
    waiting.set(id, { resolve, reject })
    const taken = !window.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: `${id} ${message}`, cancelable: true }))
    if (!taken) {
      waiting.delete(id)
      reject('the native bridge is not available')
    }
  })
}

let transport: InvokeTransport = bridge_transport

// Tests replace the transport; nothing else does.
export function set_invoke_transport(next: InvokeTransport | null): void {
  transport = next ?? bridge_transport
}

export function encode_call(name: string, args: InvokeArgs = {}): string {
  if (args instanceof Uint8Array) return JSON.stringify({ cmd: name, bytes: Array.from(args) })
  return JSON.stringify({ cmd: name, args })
}

export async function invoke<T = unknown>(name: string, args: InvokeArgs = {}): Promise<T> {
  const answer = await transport(encode_call(name, args))
  return (answer === '' ? null : JSON.parse(answer)) as T
}
