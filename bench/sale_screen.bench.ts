// The sale screen at scale, in the real program against the demo back
// office's generated catalogue (the store with one warehouse, so the grid
// shows at once):
// - typing in the search box over 100,000 products, with real key events:
//   from the key to the painted frame that shows the letter, and to the
//   painted frame that shows the results of the text typed so far; a plain
//   field on the same page types beside it for reference;
// - a start with 50,000 cached products: from navigation to the painted grid;
// - the resident memory (PSS) of the program's processes on that screen.
//   npx vitest run --config bench/vitest.config.ts sale_screen
import { it } from 'vitest'
import { App, DEMO_PORT, DemoBackOffice, Display, type ElementRef } from '../e2e/harness'
import { sign_in_to_sale_screen } from '../e2e/sale_screen'
import { process_memory, program_processes } from './program_memory'

const STORE = ['Corner.Velmora.Test', 'owner', 'corner5678'] as const
const FILTER_PRODUCTS = Number(process.env.FILTER_PRODUCTS ?? 100000)
const MOUNT_PRODUCTS = Number(process.env.MOUNT_PRODUCTS ?? 50000)
const MOUNT_RUNS = Number(process.env.RUNS ?? 5)

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

const ms = (value: number) => `${value.toFixed(1)} ms`

function percentile(samples: number[], share: number): number {
  const sorted = [...samples].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(share * sorted.length) - 1))]
}

const spread = (samples: number[]) =>
  samples.length === 0
    ? 'none'
    : `median ${ms(median(samples))}, p95 ${ms(percentile(samples, 0.95))}, max ${ms(Math.max(...samples))}`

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

// Keys a cashier types, each text typed key by key and taken back with
// Backspace: a product code, a name in Arabic, one in Latin letters, the start
// of a barcode.
const TYPED_TEXTS = ['50012', 'قهوة', 'tea', '628']
const TYPING_ROUNDS = Number(process.env.TYPING_ROUNDS ?? 3)
const TYPING_PAUSE_MS = Number(process.env.TYPING_PAUSE_MS ?? 150)
const BACKSPACE = '\uE003'

// The barcode the demo back office gives its generated product `n` (EAN-13).
function demo_barcode(n: number): string {
  const digits = String(629000000000 + n)
  const sum = [...digits].reduce((total, digit, k) => total + Number(digit) * (k % 2 === 0 ? 1 : 3), 0)
  return digits + String((10 - (sum % 10)) % 10)
}

// What the products area shows, as one text: the panel, or the grid's
// height (its number of rows), its number of cards and the first of them.
const SHOWN = `(() => {
  const panel = document.querySelector('.products-area .panel');
  if (panel) return 'panel ' + panel.className;
  const grid = document.querySelector('.product-grid');
  const cards = Array.from(document.querySelectorAll('.product-card'));
  const first = cards.slice(0, 8).map((card) => card.dataset.productId);
  return [grid ? grid.style.height : '', cards.length, first.join(',')].join(' ');
})()`

// Records, in the page, every key's time and text and every frame: what it
// shows, and when its rendering was done (the task after the frame's
// callbacks, layout and paint). A key's time is its event's own time stamp,
// taken when the key reached the engine, so a busy page delays the letter
// and not the stamp.
const RECORDER = `const selector = arguments[0];
window.__typing = (() => {
  const field = document.querySelector(selector);
  const keys = [], frames = [];
  let pressed = null, running = true;
  const on_key = (event) => {
    const now = performance.now(), stamp = event.timeStamp;
    pressed = stamp > 0 && stamp <= now && now - stamp < 1000 ? stamp : now;
  };
  const on_input = (event) => {
    if (event.target !== field) return;
    keys.push({ pressed: pressed ?? performance.now(), seen: performance.now(), text: field.value });
    pressed = null;
  };
  window.addEventListener('keydown', on_key, true);
  window.addEventListener('input', on_input, true);
  const frame = () => {
    if (!running) return;
    const record = { at: performance.now(), text: field.value, shows: ${SHOWN}, painted: 0 };
    frames.push(record);
    setTimeout(() => { record.painted = performance.now(); }, 0);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return { stop: () => {
    running = false;
    window.removeEventListener('keydown', on_key, true);
    window.removeEventListener('input', on_input, true);
    return { keys, frames };
  } };
})();`

interface Recorded {
  keys: Array<{ pressed: number; seen: number; text: string }>
  frames: Array<{ at: number; text: string; shows: string; painted: number }>
}

interface KeyTimes {
  text: string
  letter: number
  // null: the next key came before its results were painted.
  results: number | null
}

// Each key's time to the first frame after it, and to the first frame that
// shows the results of its text (as `expected` holds them).
function key_times(recorded: Recorded, expected?: Map<string, string>): KeyTimes[] {
  const frames = recorded.frames.filter((f) => f.painted > 0)
  return recorded.keys.map((key, k) => {
    const next_key = recorded.keys[k + 1]?.seen ?? Infinity
    const after = frames.filter((f) => f.at > key.seen)
    const letter = after[0] ? after[0].painted - key.pressed : NaN
    const shown = expected ? after.find((f) => f.text === key.text && f.shows === expected.get(key.text)) : undefined
    const results = shown && shown.at < next_key ? shown.painted - key.pressed : null
    return { text: key.text, letter, results }
  })
}

async function sleep(ms: number): Promise<void> {
  await new Promise((done) => setTimeout(done, ms))
}

// What the screen shows for each text once it has settled, the search box
// filled through its input event.
async function settled_results(app: App, texts: string[]): Promise<Map<string, string>> {
  const shown = await app.run<string[]>(
    `const field = document.querySelector('#pos-search');
     const frame = () => new Promise((done) => requestAnimationFrame(done));
     const out = [];
     for (const text of args[0]) {
       field.value = text;
       field.dispatchEvent(new Event('input'));
       let last = '', same = 0;
       for (const start = performance.now(); same < 5 || performance.now() - start < 150; ) {
         await frame();
         const now = ${SHOWN};
         same = now === last ? same + 1 : 0;
         last = now;
       }
       out.push(last);
     }
     return out;`,
    texts,
  )
  return new Map(texts.map((text, k) => [text, shown[k]]))
}

async function type_keys(app: App, field: ElementRef, keys: string[]): Promise<void> {
  for (const key of keys) {
    await app.type(field, key)
    await sleep(TYPING_PAUSE_MS)
  }
  await sleep(500)
}

async function type_in_search(
  app: App,
): Promise<{ search: KeyTimes[]; plain: number[]; scan: { keys: number; arriving: number; results: number; final_right: boolean }; cards: number }> {
  const keys: string[] = []
  for (let round = 0; round < TYPING_ROUNDS; round++) {
    for (const text of TYPED_TEXTS) keys.push(...text, ...Array.from(text, () => BACKSPACE))
  }
  const texts = new Set<string>([''])
  for (const text of TYPED_TEXTS) for (let n = 1; n <= text.length; n++) texts.add(text.slice(0, n))
  const barcode = demo_barcode(Math.floor(FILTER_PRODUCTS / 2))
  texts.add(barcode)
  const expected = await settled_results(app, [...texts, ''])
  const search = await app.find('#pos-search')
  await app.execute('document.querySelector("#pos-search").focus()')

  await app.execute(RECORDER, '#pos-search')
  await type_keys(app, search, keys)
  const typed = await app.execute<Recorded>('return window.__typing.stop()')
  const cards = Math.max(
    0,
    ...typed.frames.map((f) => (f.shows.startsWith('panel') ? 0 : Number(f.shows.split(' ')[1]))),
  )

  // A plain field on the same page, typed the same way.
  await app.execute(
    `const plain = document.createElement('input');
     plain.id = 'bench-plain-field';
     plain.style.cssText = 'position: fixed; top: 0; left: 0; width: 200px; z-index: 1000';
     document.body.append(plain);
     plain.focus();`,
  )
  const plain_field = await app.find('#bench-plain-field')
  await app.execute(RECORDER, '#bench-plain-field')
  await type_keys(app, plain_field, keys)
  const plain = key_times(await app.execute<Recorded>('return window.__typing.stop()')).map((k) => k.letter)
  await app.execute('document.querySelector("#bench-plain-field").remove(); document.querySelector("#pos-search").focus()')

  // A scanner types a whole barcode at once.
  await app.execute(RECORDER, '#pos-search')
  await app.type(search, barcode)
  await sleep(1000)
  const scanned = await app.execute<Recorded>('return window.__typing.stop()')
  // The keys come stamped alike: times are taken from their input events.
  const first_key = scanned.keys[0]?.seen ?? NaN
  const last_key = scanned.keys.at(-1)?.seen ?? NaN
  const last_frame = scanned.frames.filter((f) => f.painted > 0).at(-1)
  const final_shown = scanned.frames.find((f) => f.text === barcode && f.shows === expected.get(barcode))
  return {
    search: key_times(typed, expected),
    plain,
    scan: {
      keys: scanned.keys.length,
      arriving: last_key - first_key,
      results: final_shown ? final_shown.painted - first_key : NaN,
      final_right: last_frame?.text === barcode && last_frame.shows === expected.get(barcode),
    },
    cards,
  }
}

// The screen's loads have ended: the back office's copy is written back.
async function settled(app: App): Promise<void> {
  await app.wait_until(
    async () => ((await app.execute<boolean>('return document.querySelector(".refresh-button")?.disabled === false')) ? true : undefined),
    'the end of the loads',
    180000,
  )
}

it('the sale screen at scale', { timeout: 900000 }, async () => {
  const display = await Display.start()
  let office = await DemoBackOffice.start(DEMO_PORT, ['--products', String(FILTER_PRODUCTS)])
  let app = await App.launch(display)
  try {
    await sign_in_to_sale_screen(app, ...STORE)
    await app.modules_ready()
    await wait_for_cards(app, FILTER_PRODUCTS)
    await settled(app)
    const typing = await type_in_search(app)
    const letter = typing.search.map((k) => k.letter)
    const results = typing.search.flatMap((k) => (k.results === null ? [] : [k.results]))
    const overtaken = typing.search.length - results.length
    console.log(
      `search over ${FILTER_PRODUCTS} products, ${typing.search.length} keys typed ${TYPING_PAUSE_MS} ms apart (real key events):\n` +
        `  key to the painted letter: ${spread(letter)}; in a plain field on the same page: ${spread(typing.plain)}\n` +
        `  key to the painted results: ${spread(results)}` +
        (overtaken > 0 ? `; ${overtaken} keys' results overtaken by the next key` : ''),
    )
    console.log(
      `  a barcode scanned (${typing.scan.keys} keys sent at once, arriving over ${ms(typing.scan.arriving)}): ` +
        `first key to the painted results ${ms(typing.scan.results)}, ` +
        `the results shown at the end those of the whole code: ${typing.scan.final_right ? 'yes' : 'NO'}`,
    )
    console.log(`  cards rendered at most: ${typing.cards} (the grid renders the rows in view)`)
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

    const read_whole = () =>
      app.run<number[]>(
        `const times = [];
         for (let run = 0; run < 3; run++) {
           const start = performance.now();
           await window.__velmora_test__.store.load_cached_products();
           times.push(performance.now() - start);
         }
         return times;`,
      )
    // Right after the first screenful the screen's own start is still at work
    // (its whole stored list, the back office's list fetched and written
    // back): the reads wait behind its statements.
    const during = await read_whole()
    await settled(app)
    const alone = await read_whole()
    console.log(
      `  the whole stored catalogue (${MOUNT_PRODUCTS} products) read through the bridge: ` +
        `right after the first screenful, while the screen's own loads run, median ${ms(median(during))}; ` +
        `once they have ended, median ${ms(median(alone))} (each: ${alone.map((t) => Math.round(t)).join(' ')} ms)`,
    )

    // Memory once the back office's copy has been written back as well.
    await wait_for_cards(app, MOUNT_PRODUCTS)
    await new Promise((done) => setTimeout(done, 3000))
    const processes = program_processes().map((p) => ({ ...p, pss: process_memory(p.pid).pss }))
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
