// A recording stand-in for the shell's HTTP service: keeps every request and
// answers from a queue of canned answers or service failures.
import type { HttpDriver, HttpRequest, HttpResponse } from '../../platform/http'

type Canned = { kind: 'answer'; status: number; body: string } | { kind: 'failure'; text: string }

export interface RecordingHttp {
  driver: HttpDriver
  requests: HttpRequest[]
  // Queue an answer with this status and body text.
  answer(status: number, body: string | object): RecordingHttp
  // Queue a service failure: the driver rejects with this bare text.
  fail(text: string): RecordingHttp
}

export function recording_http(): RecordingHttp {
  const queue: Canned[] = []
  const requests: HttpRequest[] = []
  const http: RecordingHttp = {
    requests,
    driver: async (request) => {
      requests.push(request)
      const next = queue.shift()
      if (!next) throw new Error(`no answer queued for ${request.method} ${request.url}`)
      if (next.kind === 'failure') throw next.text
      const response: HttpResponse = {
        status: next.status,
        statusText: '',
        url: request.url,
        headers: [],
        body: new TextEncoder().encode(next.body),
      }
      return response
    },
    answer(status, body) {
      queue.push({ kind: 'answer', status, body: typeof body === 'string' ? body : JSON.stringify(body) })
      return http
    },
    fail(text) {
      queue.push({ kind: 'failure', text })
      return http
    },
  }
  return http
}
