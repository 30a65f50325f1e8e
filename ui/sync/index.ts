// The sales ledger and its synchronisation engine.
export {
  create_local_sale,
  get_pending_sales,
  mark_sale_syncing,
  mark_sale_synced,
  mark_sale_sync_error,
  reset_syncing_sales,
  get_last_synced_sale,
  Retryable,
} from './ledger'
export type { LocalSale, NewLocalSale, SyncStatus } from './ledger'
export { sync_pending_sales } from './engine'
export type { SyncSession } from './engine'
export { is_network_error, extract_server_sale_id, error_to_text } from './failures'
