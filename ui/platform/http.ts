// The pages' side of the shell's HTTP service: one fetch-like call that
// answers the status and the whole body. A failure of the service (scope,
// network, TLS) is its bare text.
import { invoke } from './invoke'

export type HttpBody = string | Uint8Array | FormData

export interface HttpRequest {
  method: string
  url: string
  headers?: Array<[string, string]>
  body?: HttpBody
}

export interface HttpResponse {
  status: number
  statusText: string
  url: string
  headers: Array<[string, string]>
  body: Uint8Array
}

export type HttpDriver = (request: HttpRequest) => Promise<HttpResponse>

// Filled in by the HTTP service's own module; tests put a recording fake here.
let driver: HttpDriver | null = null

export function set_http_driver(next: HttpDriver | null): void {
  driver = next
}

export function http_fetch(request: HttpRequest): Promise<HttpResponse> {
  if (!driver) return shell_fetch(request)
  return driver(request)
}

export function response_text(response: HttpResponse): string {
  return new TextDecoder('utf-8').decode(response.body)
}

// The exchange through plugin:http; written with the HTTP service.
export async function shell_fetch(request: HttpRequest): Promise<HttpResponse> {
  void invoke
  throw `error sending request for url (${request.url})`
}
