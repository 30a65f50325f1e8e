// The pages' HTTP layer over Node's fetch, for tests against a local server.
// Request URLs are the client's (base URL + path); `origin` is put in front of
// the ones that are relative, as they are when the test build has no base URL.
// A failed exchange is a bare text starting "error sending request", as the
// shell's service reports it.
import type { HttpDriver, HttpResponse } from '../../platform/http'

export function node_http_driver(origin: string): HttpDriver {
  return async (request) => {
    const url = /^https?:/.test(request.url) ? request.url : origin + request.url
    let response: Response
    try {
      response = await fetch(url, {
        method: request.method,
        headers: request.headers,
        body: request.body instanceof Uint8Array ? Buffer.from(request.body) : request.body,
        redirect: 'manual',
      })
    } catch {
      throw `error sending request for url (${url})`
    }
    const answer: HttpResponse = {
      status: response.status,
      statusText: response.statusText,
      url: response.url || url,
      headers: [...response.headers.entries()],
      body: new Uint8Array(await response.arrayBuffer()),
    }
    return answer
  }
}
