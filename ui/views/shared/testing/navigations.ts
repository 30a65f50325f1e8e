// Test fixture: records the navigations of a real router, the ones a screen
// starts on its own included (a push from a timer, a replace at mount), so
// that a test can end them before its environment is torn down.
import type { Router } from 'vue-router'

// Returns a wait that ends once no navigation of the router is under way.
export function track_navigations(router: Router): () => Promise<void> {
  const under_way = new Set<Promise<unknown>>()
  for (const method of ['push', 'replace'] as const) {
    const navigate = router[method]
    router[method] = (to) => {
      const navigation = navigate(to)
      const ended = () => void under_way.delete(navigation)
      under_way.add(navigation)
      navigation.then(ended, ended)
      return navigation
    }
  }
  return async () => {
    // A navigation may start another (a redirect, a screen leaving at once).
    while (under_way.size > 0) await Promise.allSettled([...under_way])
  }
}
