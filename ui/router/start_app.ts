// Placeholder until the database and routing land: mounts an empty root.
import { createApp, h } from 'vue'

export async function start_app(): Promise<void> {
  createApp({ render: () => h('div') }).mount('#app')
}
