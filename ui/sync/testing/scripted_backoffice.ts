// A back office in the test process, behind the pages' HTTP layer: it records
// every sale push and receipt request and answers each as the test scripts it.
// The real back-office client runs on top, so its failure texts are the real ones.
import type { HttpDriver, HttpRequest, HttpResponse } from '../../platform/http'

export type Outcome =
  | { status?: number; answer: unknown }
  // The HTTP service cannot make the exchange: its own bare text.
  | { network: true }
  // The HTTP service fails with this bare text.
  | { bare: string }

export interface Push {
  body: Record<string, unknown>
  headers: Array<[string, string]>
}

export interface ScriptedBackoffice {
  driver: HttpDriver
  pushes: Push[]
  receipt_requests: number[]
}

export interface Script {
  // Answer of the n-th push (from 0); default: accepted with `data.id` 500 + n.
  push?: (push: Push, n: number) => Outcome | Promise<Outcome>
  // Answer of a receipt request; default: a cash receipt of that sale.
  receipt?: (sale_id: number) => Outcome | Promise<Outcome>
}

export function accepted(id: unknown): Outcome {
  return { answer: { success: true, message: 'Sale created', data: { id } } }
}

export function receipt_answer(sale_id: number, payment_mode: string): Outcome {
  return { answer: { success: true, data: { sale: { id: sale_id, reference_no: `posr-${sale_id}`, payment_mode } } } }
}

function respond(request: HttpRequest, outcome: Outcome): HttpResponse {
  if ('network' in outcome) throw `error sending request for url (${request.url})`
  if ('bare' in outcome) throw outcome.bare
  const status = outcome.status ?? 200
  const text = typeof outcome.answer === 'string' ? outcome.answer : JSON.stringify(outcome.answer)
  return { status, statusText: '', url: request.url, headers: [], body: new TextEncoder().encode(text) }
}

export function scripted_backoffice(script: Script = {}): ScriptedBackoffice {
  const pushes: Push[] = []
  const receipt_requests: number[] = []
  const driver: HttpDriver = async (request) => {
    if (request.method === 'POST' && request.url.endsWith('/pos/sales')) {
      const push: Push = { body: JSON.parse(String(request.body)), headers: request.headers ?? [] }
      const n = pushes.length
      pushes.push(push)
      return respond(request, await (script.push ?? ((_, k) => accepted(500 + k)))(push, n))
    }
    const receipt = /\/pos\/sales\/(\d+)\/receipt$/.exec(request.url)
    if (request.method === 'GET' && receipt) {
      const sale_id = Number(receipt[1])
      receipt_requests.push(sale_id)
      return respond(request, await (script.receipt ?? ((id) => receipt_answer(id, 'Cash')))(sale_id))
    }
    return respond(request, { status: 404, answer: { success: false, message: 'Not found' } })
  }
  return { driver, pushes, receipt_requests }
}
