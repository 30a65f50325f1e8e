// The sale screen at scale, in the real program against the demo back
// office's generated catalogue (the store with one warehouse, so the grid
// shows at once):
// - one keystroke in the search box over 100,000 products: from the input
//   event to the grid laid out again, and to the next painted frame;
// - a start with 50,000 cached products: from navigation to the painted grid;
// - the resident memory (PSS) of the program's processes on that screen.
//   npx vitest run --config bench/vitest.config.ts sale_screen
import { readdirSync, readFileSync } from 'node:fs'
import { it } from 'vitest'
import { App, DEMO_PORT, DemoBackOffice, Display, PROGRAM } from '../e2e/harness'
import { sign_in_to_sale_screen } from '../e2e/sale_screen'

const STORE = ['Corner.Velmora.Test', 'owner', 'corner5678'] as const
const FILTER_PRODUCTS = Number(process.env.FILTER_PRODUCTS ?? 100000)
const MOUNT_PRODUCTS = Number(process.env.MOUNT_PRODUCTS ?? 50000)
const MOUNT_RUNS = Number(process.env.RUNS ?? 5)

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

const ms = (value: number) => `${value.toFixed(1)} ms`

async function wait_for_cards(app: App, count: number): Promise<void> {
  await app.wait_until(
    async () => ((await app.execute<number>('return document.querySelectorAll(".product-card").length')) > 0 ? true : undefined),
    'the product grid',
    120000,
  )
  await app.wait_until(
    async () =>
      (await app.run<number>(`return (await window.__velmora_test__.store.load_cached_products()).length`)) >= count
        ? true
        : undefined,
    `${count} cached products`,
    180000,
  )
}

// The screen's loads have ended: the back office's copy is written back.
async function settled(app: App): Promise<void> {
  await app.wait_until(
    async () => ((await app.execute<boolean>('return document.querySelector(".refresh-button")?.disabled === false')) ? true : undefined),
    'the end of the loads',
    180000,
  )
}

// Every process of the program: the shell and its WebKit helpers.
function program_processes(): Array<{ pid: number; name: string }> {
  const all = readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map((entry) => {
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
        const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8')
        return { pid: Number(entry), ppid, name, cmd }
      } catch {
        return null
      }
    })
    .filter((p): p is { pid: number; ppid: number; name: string; cmd: string } => p !== null)
  const roots = all.filter((p) => p.cmd.startsWith(PROGRAM))
  const found = new Map(roots.map((p) => [p.pid, p]))
  for (let grew = true; grew; ) {
    grew = false
    for (const p of all) {
      if (!found.has(p.pid) && found.has(p.ppid)) {
        found.set(p.pid, p)
        grew = true
      }
    }
  }
  return [...found.values()].map(({ pid, name }) => ({ pid, name }))
}

function pss_kib(pid: number): number {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0)
}

it('the sale screen at scale', { timeout: 900000 }, async () => {
  const display = await Display.start()
  let office = await DemoBackOffice.start(DEMO_PORT, ['--products', String(FILTER_PRODUCTS)])
  let app = await App.launch(display)
  try {
    await sign_in_to_sale_screen(app, ...STORE)
    await app.modules_ready()
    await wait_for_cards(app, FILTER_PRODUCTS)
    await app.execute('document.querySelector("#pos-search").focus()')

    // Queries a cashier types: a code growing digit by digit, a name, a barcode, and back to nothing.
    const typed = ['5', '50', '500', '5001', '50012', 'ق', 'قه', 'قهو', 'tea', '62', '628', '']
    const timings = await app.run<Array<{ q: string; laid_out: number; frame: number; found: number }>>(
      `const field = document.querySelector('#pos-search');
       const out = [];
       for (let round = 0; round < 3; round++) {
         for (const q of args[0]) {
           const start = performance.now();
           field.value = q;
           field.dispatchEvent(new Event('input'));
           await new Promise((done) => setTimeout(done, 0));
           void document.querySelector('.products-area').offsetHeight;
           const laid_out = performance.now() - start;
           await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
           const frame = performance.now() - start;
           out.push({ q, laid_out, frame, found: document.querySelectorAll('.product-card').length });
         }
       }
       return out;`,
      typed,
    )
    const laid_out = timings.map((t) => t.laid_out)
    const frame = timings.map((t) => t.frame)
    console.log(
      `search over ${FILTER_PRODUCTS} products, ${timings.length} keystrokes: input to laid-out grid median ${ms(median(laid_out))}, ` +
        `max ${ms(Math.max(...laid_out))}; input to painted frame median ${ms(median(frame))}, max ${ms(Math.max(...frame))}`,
    )
    console.log(`  cards rendered at most: ${Math.max(...timings.map((t) => t.found))} (the grid renders the rows in view)`)
    await app.close()
    await office.stop()

    // A start with the cached catalogue of MOUNT_PRODUCTS products, the back office answering.
    office = await DemoBackOffice.start(DEMO_PORT, ['--products', String(MOUNT_PRODUCTS)])
    app = await App.launch(display)
    await sign_in_to_sale_screen(app, ...STORE)
    await app.modules_ready()
    await wait_for_cards(app, MOUNT_PRODUCTS)
    const painted: number[] = []
    for (let run = 0; run < MOUNT_RUNS; run++) {
      // A start has no earlier page's writes ahead of it in the SQL service.
      await settled(app)
      await app.refresh()
      painted.push(
        await app.run<number>(
          `const frame = () => new Promise((done) => requestAnimationFrame(done));
           while (!document.querySelector('.product-card')) await frame();
           await frame();
           return performance.now();`,
        ),
      )
    }
    console.log(
      `start with ${MOUNT_PRODUCTS} cached products to a painted grid, ${MOUNT_RUNS} runs: median ${ms(median(painted))} ` +
        `(each: ${painted.map((t) => Math.round(t)).join(' ')} ms)`,
    )

    const whole = await app.run<number[]>(
      `const times = [];
       for (let run = 0; run < 3; run++) {
         const start = performance.now();
         await window.__velmora_test__.store.load_cached_products();
         times.push(performance.now() - start);
       }
       return times;`,
    )
    console.log(
      `  the whole stored catalogue (${MOUNT_PRODUCTS} products) read through the bridge, after the first screenful: ` +
        `median ${ms(median(whole))}`,
    )

    // Memory once the back office's copy has been written back as well.
    await wait_for_cards(app, MOUNT_PRODUCTS)
    await new Promise((done) => setTimeout(done, 3000))
    const processes = program_processes().map((p) => ({ ...p, pss: pss_kib(p.pid) }))
    const total = processes.reduce((sum, p) => sum + p.pss, 0)
    console.log(
      `PSS on the sale screen with ${MOUNT_PRODUCTS} products: ${(total / 1024).toFixed(0)} MiB in all (` +
        processes.map((p) => `${p.name} ${(p.pss / 1024).toFixed(0)} MiB`).join(', ') +
        ')',
    )
  } finally {
    await app.close()
    await office.stop()
    await display.stop()
  }
})
