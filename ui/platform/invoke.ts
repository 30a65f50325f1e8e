// The one way the pages talk to the native side. A call crosses as JSON text
// and comes back as JSON text; a refusal arrives as the bare failure text.

export type InvokeArgs = Record<string, unknown> | Uint8Array

// Carries one call to the native side: resolves with the answer's JSON text,
// rejects with the failure text.
export type InvokeTransport = (message: string) => Promise<string>

interface WebKitMessageHandler {
  postMessage(message: string): Promise<unknown>
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebKitMessageHandler | undefined> }
  }
}

function webkit_transport(message: string): Promise<string> {
  const handler = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.velmora : undefined
  if (!handler) return Promise.reject('the native bridge is not available')
  return handler.postMessage(message).then(
    (answer) => String(answer),
    (error: unknown) => {
      // The engine wraps the shell's failure text in an Error; the pages get the text itself.
      throw error instanceof Error ? error.message : String(error)
    },
  )
}

let transport: InvokeTransport = webkit_transport

// Tests replace the transport; nothing else does.
export function set_invoke_transport(next: InvokeTransport | null): void {
  transport = next ?? webkit_transport
}

export function encode_call(name: string, args: InvokeArgs = {}): string {
  if (args instanceof Uint8Array) return JSON.stringify({ cmd: name, bytes: Array.from(args) })
  return JSON.stringify({ cmd: name, args })
}

export async function invoke<T = unknown>(name: string, args: InvokeArgs = {}, _options?: unknown): Promise<T> {
  const answer = await transport(encode_call(name, args))
  return (answer === '' ? null : JSON.parse(answer)) as T
}
