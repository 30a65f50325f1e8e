// How the sale screen starts and what it then listens to: the session first
// (without one it has already left), then every piece's loads side by side,
// then one synchronisation run. The keys and the reconnect listen from then
// on, without waiting for the run; when the screen is left, they stop.
import { onMounted, onUnmounted } from 'vue'
import { screen_alive } from '../shared/screen_alive'
import { run_loads, type Load } from './loads'

export interface ScreenStart {
  restore(): Promise<boolean>
  mount_loads: readonly Load[]
  // After a reconnect, once the run has ended.
  online_reloads: readonly Load[]
  sync(): Promise<void>
  keydown(event: KeyboardEvent): void
}

export function useSaleScreenStart(start: ScreenStart) {
  const alive = screen_alive()

  async function handle_online(): Promise<void> {
    console.info('Internet connection restored')
    await start.sync()
    if (!alive()) return
    await run_loads(start.online_reloads)
  }

  const on_online = () => void handle_online()
  let listening = false

  async function mount(): Promise<void> {
    if (!(await start.restore())) return
    await run_loads(start.mount_loads)
    // The run belongs to the ledger, not to the screen: it starts even when
    // the screen was left meanwhile, or pending sales would wait for the next
    // trigger. It can take minutes with a slow back office.
    const run = start.sync()
    if (alive()) {
      window.addEventListener('keydown', start.keydown)
      window.addEventListener('online', on_online)
      listening = true
    }
    await run
  }

  onMounted(() => void mount())
  onUnmounted(() => {
    if (!listening) return
    window.removeEventListener('keydown', start.keydown)
    window.removeEventListener('online', on_online)
  })

  return { handle_online }
}
