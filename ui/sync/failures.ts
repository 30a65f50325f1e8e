// How the engine reads failures and the back office's answer to a pushed sale.
import { AnswerError } from '../api'

// Substrings that mark a failure as the network's rather than the back
// office's verdict. The shell's HTTP service starts every failure to send or
// answer with "error sending request", so that one is covered by the first.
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

// What a failed push says about the sale. Only a refusal by the back office
// ends its road; every other kind leaves it pending and stops the run, and
// the resend is safe because every push carries the sale's local id.
//   network: the exchange could not be made or answered;
//   session: the back office refused the session (401, 403), not the sale;
//   server:  the back office failed (5xx) or the answer is not its JSON
//            (a proxy's or gateway's error page);
//   refused: anything else, a refusal of the sale or a local failure.
export type PushFailure = 'network' | 'session' | 'server' | 'refused'

export function push_failure(failure: unknown, text: string): PushFailure {
  if (failure instanceof AnswerError) {
    if (!failure.json || failure.status >= 500) return 'server'
    if (failure.status === 401 || failure.status === 403) return 'session'
  }
  return is_network_error(text) ? 'network' : 'refused'
}

function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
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

// A plain decimal: Number() alone would also take "", "0x1A" or " ".
const DECIMAL_TEXT = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/

export function extract_server_sale_id(answer: unknown): number | null {
  for (const path of SERVER_ID_PATHS) {
    const value = at(answer, path)
    if (value === undefined || value === null) continue
    let id = Number.NaN
    if (typeof value === 'number') id = value
    else if (typeof value === 'string' && DECIMAL_TEXT.test(value.trim())) id = Number(value.trim())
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
  if (failure instanceof Error) return failure.message || 'Unknown error'
  if (typeof failure === 'string') return failure
  if (is_record(failure) && typeof failure.message === 'string') return failure.message || 'Unknown error'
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
