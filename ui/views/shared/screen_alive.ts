// Whether the screen that asked is still shown: work that ends after it was
// left drops its results. Call from a component's setup.
import { onUnmounted } from 'vue'

export function screen_alive(): () => boolean {
  let alive = true
  onUnmounted(() => {
    alive = false
  })
  return () => alive
}
