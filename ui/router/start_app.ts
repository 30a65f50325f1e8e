// Start of the pages: the schema first, and only then the user interface.
import { createApp, type App } from 'vue'
import AppRoot from '../AppRoot.vue'
import { config_folder } from '../platform/platform'
import { init_database } from '../store'
import DatabaseFailureView from '../views/DatabaseFailureView.vue'
import { app_router } from './app_router'

// Mounted while the database cannot be opened; its button runs the start again.
let failure_screen: App | null = null

// Answers whether the user interface was mounted.
export async function start_app(): Promise<boolean> {
  try {
    await init_database()
  } catch (failure) {
    console.error('SQLite initialization failed:', failure)
    if (!failure_screen) {
      failure_screen = createApp(DatabaseFailureView, { folder: config_folder(), retry: start_app })
      failure_screen.mount('#app')
    }
    return false
  }
  failure_screen?.unmount()
  failure_screen = null
  console.info('SQLite ready')
  createApp(AppRoot).use(app_router).mount('#app')
  return true
}
