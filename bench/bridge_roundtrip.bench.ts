// Sequential round trips through the real bridge in the real window, side by
// side in one run (rounds interleave the kinds, so the machine's load falls on
// all of them alike):
//   floor          a message handler of the bridge's kind (script message with
//                  a reply) that answers at once, posted to by the page itself
//   floor + hop    the same handler in the bridge's script world, reached the
//                  way the bridge is: call event, post, answer event
//   events         the same command through the bridge, reached by its call
//                  event with the text invoke would write and read without
//                  invoke: the page's own share is what command adds to it
//   command        invoke('terminal_connection_status'): the whole bridge, the
//                  body run on the commands' worker, which hands the answer
//                  back to the main loop
//   sql select 1   invoke('plugin:sql|select'): answered from the SQL worker,
//                  which hands the answer back to the main loop
// The floors are test builds' own handlers (src/shell/channel_floor.h). Beside
// them, build/bench/router_roundtrip gives the native side's share in-process.
//   npx vitest run --config bench/vitest.config.ts bridge_roundtrip
// ROUNDS (60) and BATCH (500 calls of each kind a round) change the sizes.
// Needs build-e2e (test build) and build/bench/router_roundtrip.
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import { it } from 'vitest'
import { App, Display } from '../e2e/harness'

const ROOT = resolve(import.meta.dirname, '..')
const ROUNDS = Number(process.env.ROUNDS ?? 60)
const BATCH = Number(process.env.BATCH ?? 500)

type Kind = 'floor' | 'floor_hop' | 'events' | 'command' | 'select'

it('bridge round trip', async () => {
  const display = await Display.start()
  const app = await App.launch(display)
  try {
    await app.modules_ready()
    // The page's clock is coarse (whole milliseconds): each figure is the mean of a batch of calls, long
    // enough that one tick is a small part of it.
    // One script a round: WebDriver ends a page script after 30 s, which all the rounds at once pass
    // on a slow or loaded machine.
    await app.run(
      `const invoke = window.__velmora_test__.invoke;
       const floor = window.webkit.messageHandlers.velmora_floor;
       const waiting = new Map();
       window.addEventListener('velmora:answer', (event) => {
         const detail = event.detail, space = detail.indexOf(' '), call = waiting.get(detail.slice(0, space));
         if (!call) return;
         waiting.delete(detail.slice(0, space));
         detail[space + 1] === '1' ? call.resolve(detail.slice(space + 3)) : call.reject(detail.slice(space + 3));
       });
       let next = 0;
       const through = (event, text) => new Promise((resolve, reject) => {
         const id = 'f' + ++next;
         waiting.set(id, { resolve, reject });
         window.dispatchEvent(new CustomEvent(event, { detail: id + ' ' + text, cancelable: true }));
       });
       const message = JSON.stringify({ cmd: 'terminal_connection_status', args: {} });
       const db = await invoke('plugin:sql|load', { db: 'sqlite:bench.db' });
       const kinds = {
         floor: () => floor.postMessage('top ' + location.origin + '\\n' + message),
         floor_hop: () => through('velmora:floor-call', message),
         events: () => through('velmora:call', message),
         command: () => invoke('terminal_connection_status', {}),
         select: () => invoke('plugin:sql|select', { db, query: 'select 1', values: [] }),
       };
       for (const kind in kinds) for (let i = 0; i < 200; i++) await kinds[kind]();
       window.__bench_round = async (calls) => {
         const round = {};
         for (const kind in kinds) {
           const t = performance.now();
           for (let i = 0; i < calls; i++) await kinds[kind]();
           round[kind] = ((performance.now() - t) * 1000) / calls;
         }
         return round;
       };`,
    )
    const rounds: Array<Record<Kind, number>> = []
    for (let r = 0; r < ROUNDS; r++) {
      rounds.push(await app.run<Record<Kind, number>>(`return await window.__bench_round(args[0]);`, BATCH))
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!
    const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length
    const of = (kind: Kind) => median(rounds.map((round) => round[kind]))
    const mean_of = (kind: Kind) => mean(rounds.map((round) => round[kind]))
    const ratio = (kind: Kind) => median(rounds.map((round) => round[kind] / round.floor)).toFixed(2)
    const native = execFileSync(join(ROOT, process.env.BENCH_BUILD ?? 'build', 'bench', 'router_roundtrip')).toString()
    const native_command = Number(/in-process median: ([0-9.]+)/.exec(native)?.[1])
    const native_select = Number(/in-process sql select 1 median: ([0-9.]+)/.exec(native)?.[1])
    const us = (x: number) => `${x.toFixed(0)} us`
    const figure = (kind: Kind) => `median ${us(of(kind))} (mean ${us(mean_of(kind))})`
    console.log(`${ROUNDS} rounds of ${BATCH} sequential calls of each kind; ratios are medians of each round's own:`)
    console.log(`channel floor (handler answering at once, posted to from the page): ${figure('floor')}`)
    console.log(`floor through the bridge's script world (call event, post, answer event): ${figure('floor_hop')}, ${ratio('floor_hop')}x floor`)
    console.log(`bridge, terminal_connection_status by its events, without invoke: ${figure('events')}, ${ratio('events')}x floor`)
    console.log(`bridge, terminal_connection_status from invoke: ${figure('command')}, ${ratio('command')}x floor`)
    console.log(`bridge, sql select 1 from invoke (answered by the SQL worker): ${figure('select')}, ${ratio('select')}x floor`)
    console.log(native.trim())
    const [floor, hop, events, command, select] = (['floor', 'floor_hop', 'events', 'command', 'select'] as const).map(mean_of)
    console.log('where the command\'s time over the floor goes (means):')
    console.log(`  the hop between the script worlds and back: ${us(hop! - floor!)}`)
    console.log(`  native decode, route, body and answer text, as measured in-process: ${native_command.toFixed(1)} us`)
    console.log(
      `  the rest of the native side, ${us(events! - hop! - native_command)}: the same native work in the running ` +
        'program (cold caches, the message and the answer converted between JS strings and UTF-8, the answer made a script value)',
    )
    console.log(`  invoke's own encode, wait and parse: ${us(command! - events!)}`)
    console.log(
      `the select over the command (both answered from a worker): ${us(select! - command!)}; in-process, the SQL worker's hop there and back ` +
        `with the statement: ${native_select.toFixed(1)} us`,
    )
  } finally {
    await app.close()
    await display.stop()
  }
})
