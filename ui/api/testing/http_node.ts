// The HTTP service for Node tests: performs the exchange with Node's fetch.
// Requests to `from` (the configured base) go to `to` instead, so the client
// keeps building its URLs from its own setting.
import type { HttpDriver, HttpResponse } from '../../platform/http'

export function node_http_driver(from: string, to: string): HttpDriver {
  return async (request) => {
    const url = request.url.startsWith(from) ? to + request.url.slice(from.length) : request.url
    let answer: Response
    try {
      answer = await fetch(url, {
        method: request.method,
        headers: request.headers,
        body: request.body as BodyInit | undefined,
      })
    } catch {
      throw `error sending request for url (${request.url})`
    }
    let body: Uint8Array
    try {
      body = new Uint8Array(await answer.arrayBuffer())
    } catch {
      throw `error decoding response body for url (${request.url})`
    }
    const response: HttpResponse = {
      status: answer.status,
      statusText: answer.statusText,
      url: request.url,
      headers: [...answer.headers.entries()],
      body,
    }
    return response
  }
}
