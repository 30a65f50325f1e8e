// A recording stand-in for the shell's HTTP service, for page tests: every
// request is kept (method, URL, headers, body bytes, and a FormData as given),
// and each is answered from a script: a response or a bare-text failure.
import { encode_body, set_http_driver, type HttpDriver, type HttpRequest, type HttpResponse } from '../http'

export interface RecordedRequest {
  method: string
  url: string
  headers: Array<[string, string]>
  // The bytes as they would be sent; a FormData body serialised by the engine.
  body: Uint8Array | null
  // The FormData itself when the body was one, to check its parts in order.
  form: FormData | null
  header(name: string): string | undefined
  text(): string
  json(): unknown
}

export type ScriptedAnswer =
  | {
      status: number
      // An object or array is sent as JSON; a string as UTF-8.
      body?: string | Uint8Array | object
      headers?: Array<[string, string]>
      statusText?: string
    }
  | { failure: string }

export type Responder = (request: RecordedRequest) => ScriptedAnswer | Promise<ScriptedAnswer>

export interface HttpFake {
  readonly requests: RecordedRequest[]
  readonly driver: HttpDriver
  // Answers the next requests in order, before any route.
  enqueue(...answers: Array<ScriptedAnswer | Responder>): void
  // Answers every request of this method whose URL equals the text or matches the pattern.
  route(method: string, url: string | RegExp, answer: ScriptedAnswer | Responder): void
  install(): void
  uninstall(): void
}

// The service's own text when the back office cannot be reached.
export function network_failure(url: string): ScriptedAnswer {
  return { failure: `error sending request for url (${url})` }
}

export function scope_failure(url: string): ScriptedAnswer {
  return { failure: `url not allowed on the configured scope: ${url}` }
}

function answer_bytes(body: string | Uint8Array | object | undefined): Uint8Array {
  if (body === undefined) return new Uint8Array()
  if (body instanceof Uint8Array) return body
  if (typeof body === 'string') return new TextEncoder().encode(body)
  return new TextEncoder().encode(JSON.stringify(body))
}

async function record(request: HttpRequest): Promise<RecordedRequest> {
  const form = typeof FormData !== 'undefined' && request.body instanceof FormData ? request.body : null
  let body: Uint8Array | null = null
  const headers: Array<[string, string]> = [...(request.headers ?? [])]
  try {
    const encoded = await encode_body(request.body)
    body = encoded.bytes && encoded.bytes.length > 0 ? encoded.bytes : null
    if (encoded.content_type) headers.push(['Content-Type', encoded.content_type])
  } catch {
    body = null // an engine that cannot serialise this FormData: `form` still holds it
  }
  const recorded: RecordedRequest = {
    method: request.method,
    url: request.url,
    headers,
    body,
    form,
    header: (name) => headers.find(([n]) => n.toLowerCase() === name.toLowerCase())?.[1],
    text: () => (body ? new TextDecoder('utf-8').decode(body) : ''),
    json: () => JSON.parse(recorded.text()),
  }
  return recorded
}

export function http_fake(): HttpFake {
  const requests: RecordedRequest[] = []
  const queue: Array<ScriptedAnswer | Responder> = []
  const routes: Array<{ method: string; url: string | RegExp; answer: ScriptedAnswer | Responder }> = []

  const driver: HttpDriver = async (request) => {
    const recorded = await record(request)
    requests.push(recorded)
    let script: ScriptedAnswer | Responder | undefined = queue.shift()
    if (!script) {
      const route = routes.find(
        (r) =>
          r.method.toUpperCase() === request.method.toUpperCase() &&
          (typeof r.url === 'string' ? r.url === request.url : r.url.test(request.url)),
      )
      script = route?.answer
    }
    if (!script) throw `no scripted answer for ${request.method} ${request.url}`
    const answer = typeof script === 'function' ? await script(recorded) : script
    if ('failure' in answer) throw answer.failure
    const headers: Array<[string, string]> = [...(answer.headers ?? [])]
    const is_json = answer.body !== undefined && typeof answer.body === 'object' && !(answer.body instanceof Uint8Array)
    if (is_json && !headers.some(([n]) => n.toLowerCase() === 'content-type')) {
      headers.push(['content-type', 'application/json'])
    }
    const response: HttpResponse = {
      status: answer.status,
      statusText: answer.statusText ?? '',
      url: request.url,
      headers,
      body: answer_bytes(answer.body),
    }
    return response
  }

  return {
    requests,
    driver,
    enqueue: (...answers) => {
      queue.push(...answers)
    },
    route: (method, url, answer) => {
      routes.push({ method, url, answer })
    },
    install: () => set_http_driver(driver),
    uninstall: () => set_http_driver(null),
  }
}
