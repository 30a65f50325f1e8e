// Timers that belong to the mounted screen: each runs once, unless the screen
// goes first, and then it never runs. Call from a component's setup.
import { onUnmounted } from 'vue'

export type Later = (work: () => void, delay_ms: number) => void

export function screen_timers(): Later {
  const pending = new Set<ReturnType<typeof setTimeout>>()
  onUnmounted(() => {
    for (const timer of pending) clearTimeout(timer)
    pending.clear()
  })
  return (work, delay_ms) => {
    const timer = setTimeout(() => {
      pending.delete(timer)
      work()
    }, delay_ms)
    pending.add(timer)
  }
}
