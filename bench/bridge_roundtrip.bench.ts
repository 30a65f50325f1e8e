// Sequential round trips of a trivial native command from the page through the
// real bridge in the real window, next to the same call routed in-process.
//   npx vitest run --config bench/vitest.config.ts bridge
// Needs build-e2e (test build) and build/bench/router_roundtrip.
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import { it } from 'vitest'
import { App, BRIDGE_CALL, Display } from '../e2e/harness'

const ROOT = resolve(import.meta.dirname, '..')
const CALLS = Number(process.env.CALLS ?? 2000)

it('bridge round trip', async () => {
const display = await Display.start()
const app = await App.launch(display)
try {
  // The page's clock is coarse (whole milliseconds), so time batches of calls.
  const median_ms = await app.run<number>(
    `${BRIDGE_CALL}
     const batch = 50, per_call = [];
     for (let b = 0; b < args[0] / batch; b++) {
       const t = performance.now();
       for (let i = 0; i < batch; i++) JSON.parse(await bridge_call('terminal_connection_status', {}));
       per_call.push((performance.now() - t) / batch);
     }
     per_call.sort((a, b) => a - b);
     return per_call[Math.floor(per_call.length / 2)];`,
    CALLS,
  )
  const native = execFileSync(join(ROOT, process.env.BENCH_BUILD ?? 'build', 'bench', 'router_roundtrip')).toString()
  const floor_us = Number(/median: ([0-9.]+)/.exec(native)?.[1])
  const bridge_us = median_ms * 1000
  console.log(`bridge median: ${bridge_us.toFixed(1)} us (${CALLS} sequential calls)`)
  console.log(native.trim())
  console.log(`ratio: ${(bridge_us / floor_us).toFixed(1)}x`)
} finally {
  await app.close()
  await display.stop()
}
})
