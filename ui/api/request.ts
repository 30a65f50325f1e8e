// One exchange with the back office and the reading of its answer. A service
// failure of the HTTP layer is passed on as it came (a bare text); anything
// the answer itself refuses becomes an Error carrying the display text.
import { backend_base_url } from '../config'
import { http_fetch, response_text, type HttpRequest, type HttpResponse } from '../platform/http'
import { filled_text, is_record } from '../values/loose'
import type { ApiEnvelope } from './types'

export interface Session {
  token: string
  domain: string
}

export interface Call {
  method: 'GET' | 'POST'
  path: string
  session?: Session
  // Compact JSON text; also sets the JSON content type.
  json?: string
  // Multipart form; the encoder announces its own content type and boundary.
  form?: FormData
}

export interface Reading {
  tests_success: boolean
  fallback: (status: number) => string
  log_line?: string
  // What the diagnostic line shows of the answer (the login answer hides its token).
  for_log?: (answer: ApiEnvelope) => unknown
}

// A failure read from an answer. The message is the text the cashier sees;
// `status` and `json` (whether the body was JSON at all) let a caller tell a
// refusal of the request from a redirect, a refused session or a failing
// server without reading the message's words.
export class AnswerError extends Error {
  readonly status: number
  readonly json: boolean

  constructor(message: string, status: number, json: boolean) {
    super(message)
    this.status = status
    this.json = json
  }
}

export function http_status_text(status: number): string {
  return `HTTP ${status}`
}

function headers_of(call: Call): Array<[string, string]> {
  const headers: Array<[string, string]> = [['Accept', 'application/json']]
  if (call.json !== undefined) headers.push(['Content-Type', 'application/json'])
  if (call.session) {
    headers.push(['Authorization', `Bearer ${call.session.token}`])
    headers.push(['X-Tenant-Domain', call.session.domain])
  }
  return headers
}

// `json`: the answer is read only as JSON (see HttpRequest.json).
export function exchange(call: Call, json = false): Promise<HttpResponse> {
  const request: HttpRequest = {
    method: call.method,
    url: backend_base_url + call.path,
    headers: headers_of(call),
  }
  if (json) request.json = true
  if (call.json !== undefined) request.body = call.json
  else if (call.form !== undefined) request.body = call.form
  return http_fetch(request)
}

// The JSON reader. Its texts never quote the body, so no word of an error page
// ("timeout", "connection") can make a refusal look like a network failure.
export function parse_answer(text: string): ApiEnvelope {
  if (text.trim() === '') throw new Error('JSON Parse error: Unexpected EOF')
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    throw new Error('JSON Parse error: Unrecognized token')
  }
  // Every caller expects an object; any other JSON value reads as an empty answer.
  return is_record(value) ? (value as ApiEnvelope) : {}
}

function is_2xx(status: number): boolean {
  return status >= 200 && status <= 299
}

export async function call_json<T>(call: Call, reading: Reading): Promise<ApiEnvelope<T>> {
  const response = await exchange(call, true)
  let answer: ApiEnvelope
  try {
    answer = parse_answer(response_text(response))
  } catch (unreadable) {
    throw new AnswerError((unreadable as Error).message, response.status, false)
  }
  if (reading.log_line) console.info(reading.log_line, reading.for_log ? reading.for_log(answer) : answer)
  if (!is_2xx(response.status) || (reading.tests_success && answer.success !== true)) {
    throw new AnswerError(filled_text(answer.message) ?? reading.fallback(response.status), response.status, true)
  }
  return answer as ApiEnvelope<T>
}

// Validation texts in the order the answer lists the fields, each list opened one level.
export function errors_text(errors: unknown): string {
  if (typeof errors === 'string') return errors
  if (!is_record(errors)) return ''
  return Object.values(errors).flat(1).join('\n')
}

// create_unit reads its answer as text first and logs it raw.
export async function call_unit_creation<T>(call: Call): Promise<ApiEnvelope<T>> {
  const response = await exchange(call)
  const status = response.status
  const text = response_text(response)
  console.info('CREATE UNIT RESPONSE:', status, text)
  let answer: ApiEnvelope = {}
  if (text !== '') {
    let value: unknown
    try {
      value = JSON.parse(text)
    } catch {
      throw new AnswerError(`استجابة غير صالحة من السيرفر (${status})`, status, false)
    }
    if (is_record(value)) answer = value as ApiEnvelope
  }
  if (!is_2xx(status)) {
    const joined = errors_text(answer.errors)
    const shown = joined !== '' ? joined : (filled_text(answer.message) ?? `تعذر إضافة الوحدة (${status})`)
    throw new AnswerError(shown, status, text !== '')
  }
  return answer as ApiEnvelope<T>
}
