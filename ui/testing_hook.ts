// Test builds only: the page modules, reachable from WebDriver scripts so the
// end-to-end tests can drive them inside the real engine.
import * as api from './api'
import { invoke } from './platform/invoke'
import * as receipt from './receipt'
import * as store from './store'
import * as sync from './sync'

declare global {
  interface Window {
    __velmora_test__?: {
      api: typeof api
      invoke: typeof invoke
      receipt: typeof receipt
      store: typeof store
      sync: typeof sync
    }
  }
}

export function install(): void {
  window.__velmora_test__ = { api, invoke, receipt, store, sync }
}
