// The synchronisation run: pushes the ledger's pending sales to the back office
// one at a time, oldest first, records each outcome in the ledger and has each
// accepted sale's receipt printed. Single-flight: a start while a run is
// active returns at once. The run never rejects.
//
// A sale is failed for good only when the back office refused that sale. Any
// other failure of its push (the network, a redirect, the session, a busy or
// failing server) and a failure of the local database leave it pending and end
// the run; a sale of another store than the one signed in is left pending,
// untouched, and goes out once its own store signs in again.
import { get_auth_session } from '../store'
import { create_sale } from '../api'
import { DrawerPulse, print_sale_receipt, ReceiptUnavailable } from '../receipt'
import { is_record } from '../values/loose'
import { error_to_text, extract_server_sale_id, failure_kind, push_failure, type PushFailure } from './failures'
import {
  get_pending_sales,
  mark_sale_sync_error,
  mark_sale_synced,
  mark_sale_syncing,
  reset_syncing_sales,
  Retryable,
  type LocalSale,
} from './ledger'

export const TEXT_OTHER_TENANT = 'Sale belongs to another tenant'
export const TEXT_OTHER_DOMAIN = 'Sale belongs to another domain'
export const TEXT_INVALID_PAYLOAD = 'Invalid local sale payload'
// Recorded when a failure carries no text at all.
export const TEXT_SYNC_FAILED = 'تعذر مزامنة البيع'

// Why a sale stays pending: its push failed in a way that says nothing about
// the sale, or the ledger could not be written.
type Pause = Exclude<PushFailure, 'refused'> | 'local'

// The two warnings of a paused run.
const PAUSE_LINES: Record<Pause, [string, string]> = {
  network: ['Sale sync paused due to network:', 'Stopping sales sync until connection returns'],
  redirected: ['Sale sync paused, push redirected:', 'Stopping sales sync until the back office takes sales at its address'],
  session: ['Sale sync paused, session refused:', 'Stopping sales sync until the cashier signs in again'],
  busy: ['Sale sync paused, back office busy:', 'Stopping sales sync until the back office takes sales again'],
  server: ['Sale sync paused, back office failed:', 'Stopping sales sync until the back office answers'],
  local: ['Sale sync paused, local database failed:', 'Stopping sales sync until the ledger can be written'],
}

// The signed-in store a run pushes for: its bearer token, its domain and its id.
export interface SyncSession {
  token: string
  domain: string
  tenant_id: string
}

type SaleOutcome = 'next' | 'stop'

let sales_sync_running = false

function parse_payload(text: string): Record<string, unknown> | null {
  try {
    const parsed: unknown = JSON.parse(text)
    // Only an object can carry `local_sale_id`; anything else is as unreadable as bad JSON.
    return is_record(parsed) ? parsed : null
  } catch {
    return null
  }
}

// Fetch, print and (for cash) open the drawer. Nothing here changes the sale's
// state: a failure is logged and the sale stays synced.
async function print_receipt_of(session: SyncSession, server_id: number): Promise<void> {
  try {
    console.log('Loading receipt:', server_id)
    await print_sale_receipt(session, server_id, {
      drawer: DrawerPulse.ForCash,
      loaded: (receipt) => console.log('Receipt loaded:', receipt),
    })
    console.log('Receipt printed successfully:', server_id)
  } catch (failure) {
    if (failure instanceof ReceiptUnavailable) {
      console.warn('Receipt API returned invalid response:', failure.answer)
      return
    }
    const text = error_to_text(failure)
    console.error('Receipt printing failed:', text)
    console.error('Receipt printing error details:', { type: failure_kind(failure), message: text, raw: failure })
  }
}

// Another store's sale is never sent with this session's token, nor marked:
// it keeps its state and its counts for the run of its own store.
function belongs_elsewhere(sale: LocalSale, session: SyncSession): boolean {
  if (String(sale.tenant_id) !== session.tenant_id) {
    console.warn(TEXT_OTHER_TENANT, { sale_id: sale.id, sale_tenant: sale.tenant_id, session_tenant: session.tenant_id })
    return true
  }
  if (String(sale.domain) !== session.domain) {
    console.warn(TEXT_OTHER_DOMAIN, { sale_id: sale.id, sale_domain: sale.domain, session_domain: session.domain })
    return true
  }
  return false
}

async function sync_sale(sale: LocalSale, session: SyncSession): Promise<SaleOutcome> {
  if (belongs_elsewhere(sale, session)) return 'next'
  // Only a failure of the push itself can be the back office's verdict.
  let step: 'ledger' | 'push' = 'ledger'
  try {
    await mark_sale_syncing(sale.id)

    const payload = parse_payload(sale.payload)
    if (!payload) {
      console.error(TEXT_INVALID_PAYLOAD, sale.id)
      await mark_sale_sync_error(sale.id, TEXT_INVALID_PAYLOAD, Retryable.No)
      return 'next'
    }
    // Every push carries the local id, so a back office that deduplicates on it
    // books a sale resent after an interrupted run only once.
    payload.local_sale_id = sale.id
    console.log('Syncing sale:', sale.id)
    step = 'push'
    const answer = await create_sale(session.token, session.domain, payload)
    step = 'ledger'

    const server_id = extract_server_sale_id(answer)
    await mark_sale_synced(sale.id, server_id)
    if (server_id !== null) await print_receipt_of(session, server_id)
    console.log('Sale synced successfully:', { local_id: sale.id, server_id })
    return 'next'
  } catch (failure) {
    const text = error_to_text(failure) || TEXT_SYNC_FAILED
    const kind: PushFailure | Pause = step === 'push' ? push_failure(failure) : 'local'
    const retryable = kind === 'refused' ? Retryable.No : Retryable.Yes
    // If this mark fails too, the run ends with an engine error.
    await mark_sale_sync_error(sale.id, text, retryable)
    if (kind !== 'refused') {
      const [paused, stopping] = PAUSE_LINES[kind]
      console.warn(paused, sale.id, text)
      console.warn(stopping)
      return 'stop'
    }
    console.error('Sale rejected by server:', sale.id, text)
    return 'next'
  }
}

// The session a screen holds, else the stored one; none without a token and a domain.
async function session_of(given: SyncSession | undefined): Promise<SyncSession | null> {
  const stored = given ?? (await get_auth_session())
  if (!stored || !stored.token || !stored.domain) return null
  return { token: stored.token, domain: String(stored.domain), tenant_id: String(stored.tenant_id) }
}

async function run(given: SyncSession | undefined): Promise<void> {
  const session = await session_of(given)
  if (!session) {
    console.warn('Cannot sync sales: no auth session')
    return
  }

  await reset_syncing_sales()

  // The run's whole work: a sale saved from here on waits for the next run.
  const pending = await get_pending_sales()
  if (pending.length === 0) {
    console.log('No pending sales')
    return
  }
  console.log('Pending sales:', pending.length)

  for (const sale of pending) {
    if ((await sync_sale(sale, session)) === 'stop') break
  }
}

// A screen that holds the signed-in session hands it over, so the run reads
// nothing to start; without one the run reads the stored session.
export async function sync_pending_sales(session?: SyncSession): Promise<void> {
  if (sales_sync_running) {
    console.log('Sales sync already running')
    return
  }
  sales_sync_running = true
  try {
    await run(session)
  } catch (failure) {
    console.error('Sales sync engine error:', failure)
  } finally {
    sales_sync_running = false
  }
}
