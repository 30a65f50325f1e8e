// The local database: handle, schema, settings store, repositories and the catalogue cache.
export { get_database, init_database, with_transaction } from './database'
export type { Database, Transaction } from './database'
export { now_iso } from './clock'
export { get_setting, set_setting } from './settings'
export { load_settings_record, save_settings_record } from './settings_record'
export type { SettingsRecord } from './settings_record'
export { get_current_tenant, save_tenant } from './tenant'
export type { Tenant } from './tenant'
export { clear_auth_session, get_auth_session, get_signed_in_store, save_auth_session } from './session'
export type { AuthSession } from './session'
export {
  cache_categories,
  cache_customers,
  cache_products,
  cache_warehouses,
  load_cached_categories,
  load_cached_customers,
  load_cached_products,
  load_first_cached_products,
  load_cached_warehouses,
} from './catalogue_cache'
export { set_token_protector } from './token'
export type { TokenProtector } from './token'
