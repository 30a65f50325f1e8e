// Start of the pages: the schema first, and only then the user interface.
import { createApp } from 'vue'
import AppRoot from '../AppRoot.vue'
import { init_database } from '../store'
import { app_router } from './app_router'

export async function start_app(): Promise<void> {
  try {
    await init_database()
  } catch (failure) {
    // Nothing is mounted: the window stays empty.
    console.error('SQLite initialization failed:', failure)
    return
  }
  console.info('SQLite ready')
  createApp(AppRoot).use(app_router).mount('#app')
}
