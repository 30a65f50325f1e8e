// The catalogue at scale in the real program, against the demo back office's
// generated catalogue (the store with one warehouse, so the grid shows as soon
// as products arrive):
// - a first sign-in with an empty configuration folder: from the login click
//   to the first painted product card, beside the back office's own time to
//   serve the same list, fetched by this process in the same run;
// - the resident memory (PSS) of the program's processes on the sale screen
//   once the back office's list is shown and written back, and its growth
//   over repeated reloads ("تحديث");
// - the whole stored catalogue read through the bridge.
//   npx vitest run --config bench/vitest.config.ts catalogue_load
// PRODUCTS (50000), SIGN_INS (3), RELOADS (10) change the sizes.
import { it } from 'vitest'
import { API, back_office_token } from '../e2e/back_office'
import { App, DEMO_PORT, DemoBackOffice, Display } from '../e2e/harness'
import { fill, route } from '../e2e/sale_screen'
import { process_memory, program_processes } from './program_memory'

const STORE = { domain: 'Corner.Velmora.Test', user: 'owner', password: 'corner5678' }
const PRODUCTS = Number(process.env.PRODUCTS ?? 50000)
const SIGN_INS = Number(process.env.SIGN_INS ?? 3)
const RELOADS = Number(process.env.RELOADS ?? 10)

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

const ms = (value: number) => `${value.toFixed(0)} ms`
const mib = (kib: number) => `${(kib / 1024).toFixed(0)} MiB`
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))

// The back office's own time for the list: request to the last byte of the body.
async function served_ms(): Promise<number> {
  const token = await back_office_token(STORE)
  const times: number[] = []
  for (let run = 0; run < 3; run++) {
    const start = performance.now()
    const response = await fetch(`${API}/pos/products`, {
      headers: { Authorization: `Bearer ${token}`, 'X-Tenant-Domain': STORE.domain, Accept: 'application/json' },
    })
    await response.arrayBuffer()
    times.push(performance.now() - start)
  }
  return median(times)
}

// From a first start to the login click; answers the click's time, the end
// of the frame that paints the first product card (a task queued from that
// frame's callbacks runs once it has been painted) and the start of the frame
// after it (later by whatever work waited for that paint), on the page's clock.
interface FirstCard {
  clicked: number
  painted: number
  next_frame: number
}

async function first_sign_in(app: App): Promise<FirstCard> {
  await fill(app, '#store-domain', STORE.domain)
  await app.click(await app.find('button.main-button'))
  await fill(app, '#login-user', STORE.user)
  await fill(app, '#login-password', STORE.password)
  await app.execute(
    `window.__bench_first_card__ = new Promise((resolve) => {
       let clicked = null;
       document.addEventListener('click', () => { clicked ??= performance.now(); }, { capture: true, once: true });
       const look = () => {
         if (clicked !== null && document.querySelector('.product-card')) {
           setTimeout(() => {
             const painted = performance.now();
             requestAnimationFrame(() => resolve({ clicked, painted, next_frame: performance.now() }));
           }, 0);
         } else {
           requestAnimationFrame(look);
         }
       };
       requestAnimationFrame(look);
     });`,
  )
  await app.click(await app.find('button[type="submit"]'))
  return app.run<FirstCard>('return await window.__bench_first_card__')
}

// The screen's loads have ended: the back office's list is shown and written back.
async function settled(app: App): Promise<void> {
  await app.wait_until(
    async () =>
      (await app.execute<boolean>('return document.querySelector(".refresh-button")?.disabled === false')) ? true : undefined,
    'the end of the loads',
    180000,
  )
  await app.wait_until(
    async () =>
      (await app.run<number>(
        `const db = await window.__velmora_test__.store.get_database();
         return (await db.select('SELECT count(*) AS n FROM products', []))[0].n;`,
      )) >= PRODUCTS
        ? true
        : undefined,
    `${PRODUCTS} stored products`,
    180000,
  )
}

interface Memory {
  total: number
  program: number
  text: string
}

function memory(): Memory {
  const processes = program_processes().map((p) => ({ ...p, ...process_memory(p.pid) }))
  const total = processes.reduce((sum, p) => sum + p.pss, 0)
  const program = processes.filter((p) => p.root).reduce((sum, p) => sum + p.pss, 0)
  const text =
    `${mib(total)} in all (` +
    processes.map((p) => `${p.name} ${mib(p.pss)}, ${mib(p.anonymous)} anonymous`).join('; ') +
    ')'
  return { total, program, text }
}

// Memory a few seconds after the loads, and once it has settled: the script
// engines collect what the loads left when they get to it, so one sample
// taken at a fixed time says more about their timing than about what is held.
// Settled: a sample each second until the last SETTLED_SAMPLES lie within
// SETTLED_SPREAD of each other (or SETTLE_LIMIT_MS has passed); the figure is
// their median.
const SOON_MS = 3000
const SETTLED_SAMPLES = 5
const SETTLED_SPREAD = 0.01
const SETTLE_LIMIT_MS = 60000

function median_memory(samples: Memory[]): Memory {
  return [...samples].sort((a, b) => a.total - b.total)[Math.floor(samples.length / 2)]
}

async function memory_after_loads(): Promise<Memory & { soon: Memory; settled_after: number }> {
  const start = performance.now()
  await sleep(SOON_MS)
  const soon = memory()
  const samples: Memory[] = [soon]
  for (;;) {
    const last = samples.slice(-SETTLED_SAMPLES)
    const low = Math.min(...last.map((m) => m.total))
    const high = Math.max(...last.map((m) => m.total))
    const waited = performance.now() - start
    if ((last.length === SETTLED_SAMPLES && high - low <= SETTLED_SPREAD * low) || waited >= SETTLE_LIMIT_MS) {
      const settled = median_memory(last)
      const after = waited / 1000
      return {
        ...settled,
        soon,
        settled_after: after,
        text: `${settled.text}; settled ${after.toFixed(0)} s after the loads; ${SOON_MS / 1000} s after them ${mib(soon.total)}, the program's own ${mib(soon.program)}`,
      }
    }
    await sleep(1000)
    samples.push(memory())
  }
}

it('the catalogue at scale: first sign-in, memory, reloads, stored read', { timeout: 1800000 }, async () => {
  const display = await Display.start()
  const office = await DemoBackOffice.start(DEMO_PORT, ['--products', String(PRODUCTS)])
  let app: App | null = null
  try {
    const runs: Array<{ painted: number; next_frame: number; served: number }> = []
    for (let run = 0; run < SIGN_INS; run++) {
      await app?.close()
      app = await App.launch(display)
      const served = await served_ms()
      const { clicked, painted, next_frame } = await first_sign_in(app)
      if ((await route(app)) !== '#/pos') throw new Error('the sign-in did not reach the sale screen')
      runs.push({ painted: painted - clicked, next_frame: next_frame - clicked, served })
      if (run < SIGN_INS - 1) await settled(app)
    }
    const ratios = runs.map((r) => r.painted / r.served)
    console.log(
      `first sign-in with ${PRODUCTS} products, empty configuration folder, ${SIGN_INS} runs: login click to the first ` +
        `painted card median ${ms(median(runs.map((r) => r.painted)))}; the back office serves the list in ` +
        `median ${ms(median(runs.map((r) => r.served)))}; ratio median ${median(ratios).toFixed(2)}x ` +
        `(each: ${runs.map((r) => `${ms(r.painted)} / ${ms(r.served)}`).join(', ')}); the frame after it began at ` +
        `median ${ms(median(runs.map((r) => r.next_frame)))}, ratio ${median(runs.map((r) => r.next_frame / r.served)).toFixed(2)}x`,
    )
    if (!app) throw new Error('no program')

    await settled(app)
    const signed_in = await memory_after_loads()
    console.log(`PSS on the sale screen after the first sign-in, the list shown and written back: ${signed_in.text}`)

    // A start with the stored catalogue: the stored list, then the back office's, written back.
    await app.refresh()
    await settled(app)
    const loaded = await memory_after_loads()
    console.log(`PSS on the sale screen, ${PRODUCTS} stored products, the back office's list shown and written back: ${loaded.text}`)
    console.log(
      `  the program's own process: ${SOON_MS / 1000} s after the loads ${mib(loaded.soon.program)}, settled ${mib(loaded.program)} ` +
        `(after the first sign-in: ${mib(signed_in.soon.program)}, settled ${mib(signed_in.program)})`,
    )

    // Reloads one after the other, each once its write has ended: growth from the first to the last.
    const reload = () =>
      app!.run(
        `const button = document.querySelector('.refresh-button');
         button.click();
         const frame = () => new Promise((done) => requestAnimationFrame(done));
         await frame();
         while (button.disabled) await frame();`,
      )
    await reload()
    const first = await memory_after_loads()
    for (let n = 1; n < RELOADS; n++) await reload()
    const last = await memory_after_loads()
    const growth = (last.total - first.total) / first.total
    console.log(
      `PSS over ${RELOADS} reloads ("تحديث"), settled: after the first ${mib(first.total)}, after the last ${mib(last.total)}, ` +
        `growth ${(growth * 100).toFixed(1)} % (the program's own process ${mib(first.program)} to ${mib(last.program)}; ` +
        `${SOON_MS / 1000} s after each: ${mib(first.soon.total)} to ${mib(last.soon.total)})`,
    )
    console.log(`  after the last reload: ${last.text}`)

    const whole = await app.run<number[]>(
      `const times = [];
       for (let run = 0; run < 3; run++) {
         const start = performance.now();
         const list = await window.__velmora_test__.store.load_cached_products();
         times.push(performance.now() - start);
         if (list.length < args[0]) throw new Error('read ' + list.length);
       }
       return times;`,
      PRODUCTS,
    )
    console.log(
      `the whole stored catalogue (${PRODUCTS} products) read through the bridge, 3 runs: median ${ms(median(whole))} ` +
        `(each: ${whole.map(ms).join(', ')})`,
    )
  } finally {
    await app?.close()
    await office.stop()
    await display.stop()
  }
})
