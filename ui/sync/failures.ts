// How the engine reads failures and the back office's answer to a pushed sale.
import { AnswerError } from '../api'
import { carried_message, is_present, is_record, number_or_nan } from '../values/loose'

// Substrings that mark a failure text as the network's rather than the back
// office's verdict. The shell's HTTP service starts every failure to send or
// answer with "error sending request", so that one is covered by the first.
// A reading of texts for whoever shows them; no outcome of a push rests on it.
const NETWORK_WORDS = [
  'sending request',
  'network',
  'failed to fetch',
  'connection',
  'connection refused',
  'connection reset',
  'timed out',
  'timeout',
  'dns',
]

export function is_network_error(text: string | null | undefined): boolean {
  const lowered = (text ?? '').toLowerCase()
  return NETWORK_WORDS.some((word) => lowered.includes(word))
}

// What a failed push says about the sale, read from what the failure is (its
// status, whether the body was the back office's JSON, or a failure of the
// HTTP service itself), never from the words of its text. Only the back
// office's refusal of the sale ends its road; every other kind leaves it
// pending and stops the run, and the resend is safe because every push
// carries the sale's local id.
//   network:    the HTTP service failed (no exchange, no whole answer, a
//               time-out, a URL outside the scope): its bare text;
//   redirected: a 3xx, which a push does not follow;
//   session:    the back office refused the session (401, 403, 419), not the sale;
//   busy:       asked to come back later (408, 425, 429);
//   server:     the back office failed (5xx) or the answer is not its JSON
//               (a proxy's or gateway's page, an empty body);
//   refused:    the back office's JSON refusal of the sale: a 2xx that
//               refuses, or any other 4xx.
export type PushFailure = 'network' | 'redirected' | 'session' | 'busy' | 'server' | 'refused'

const SESSION_STATUSES = new Set([401, 403, 419])
const BUSY_STATUSES = new Set([408, 425, 429])

export function push_failure(failure: unknown): PushFailure {
  if (!(failure instanceof AnswerError)) return 'network'
  const { status } = failure
  if (status >= 300 && status <= 399) return 'redirected'
  if (SESSION_STATUSES.has(status)) return 'session'
  if (BUSY_STATUSES.has(status)) return 'busy'
  const refusing = (status >= 200 && status <= 299) || (status >= 400 && status <= 499)
  return failure.json && refusing ? 'refused' : 'server'
}

function at(value: unknown, path: string[]): unknown {
  let current = value
  for (const key of path) {
    if (!is_record(current)) return undefined
    current = current[key]
  }
  return current
}

// Where back offices put the new sale's id, first match wins.
const SERVER_ID_PATHS = [['data', 'id'], ['data', 'sale_id'], ['data', 'sale', 'id'], ['sale', 'id'], ['id']]

export function extract_server_sale_id(answer: unknown): number | null {
  for (const path of SERVER_ID_PATHS) {
    const value = at(answer, path)
    if (!is_present(value)) continue
    const id = number_or_nan(value)
    return Number.isFinite(id) ? id : null
  }
  return null
}

function json_text(value: unknown): string {
  try {
    return JSON.stringify(value) ?? ''
  } catch {
    return ''
  }
}

// The text of any failure: the client raises Errors with a message, the shell's
// services reject with bare texts, anything else is shown as JSON.
export function error_to_text(failure: unknown): string {
  const message = carried_message(failure)
  if (message !== undefined) return message || 'Unknown error'
  if (typeof failure === 'string') return failure
  const json = json_text(failure)
  if (json !== '' && json !== '{}') return json
  let plain = ''
  try {
    plain = String(failure)
  } catch {
    // An object without a usable toString has no plain form.
  }
  return plain !== '' ? plain : 'Unknown error'
}

// The kind of a failure value for the diagnostic record.
export function failure_kind(failure: unknown): string {
  if (failure instanceof Error) return failure.name || 'Error'
  if (failure === null) return 'null'
  return typeof failure
}
