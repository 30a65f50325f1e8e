// The bridge calls one cash sale costs in the real program, from the confirm
// button to its receipt at the printer (a private CUPS queue), and after it
// the drawer pulse: every call the page hands to the bridge is recorded from
// the page itself, grouped by what it does, and printed.
//   npx vitest run --config bench/vitest.config.ts sale_bridge_calls
import { it } from 'vitest'
import { PrivateCups } from '../e2e/cups'
import { App, DemoBackOffice, Display } from '../e2e/harness'
import { add_product, choose_warehouse, confirm_and_wait_saved, open_payment, sign_in_to_sale_screen } from '../e2e/sale_screen'

const SALES = Number(process.env.SALES ?? 3)

interface Recorded {
  cmd: string
  query?: string
}

// Listens beside the bridge's own listener: it sees every call's message and takes none.
const RECORD = `window.__bridge_calls = [];
  if (!window.__bridge_recording) {
    window.__bridge_recording = true;
    window.addEventListener('velmora:call', (event) => {
      const detail = String(event.detail);
      const call = JSON.parse(detail.slice(detail.indexOf(' ') + 1));
      window.__bridge_calls.push({ cmd: call.cmd, query: call.args && call.args.query });
    });
  }`

function kind(call: Recorded): string {
  if (call.cmd === 'plugin:sql|execute') return 'SQL execute'
  if (call.cmd === 'plugin:sql|select') return /app_settings/.test(call.query ?? '') ? 'SQL select (printer settings)' : 'SQL select'
  if (call.cmd.startsWith('plugin:http|')) return 'HTTP'
  if (call.cmd === 'unprotect_token') return 'token unsealed'
  if (call.cmd === 'print_raw') return 'print'
  return call.cmd
}

function tally(calls: Recorded[]): string {
  const counts = new Map<string, number>()
  for (const call of calls) counts.set(kind(call), (counts.get(kind(call)) ?? 0) + 1)
  return [...counts].map(([what, n]) => `${n} ${what}`).join(', ')
}

// Until no call has been made for `quiet_ms`.
async function calls_when_quiet(app: App, quiet_ms = 1500): Promise<Recorded[]> {
  let seen = -1
  for (;;) {
    await new Promise((done) => setTimeout(done, quiet_ms))
    const calls = await app.execute<Recorded[]>('return window.__bridge_calls')
    if (calls.length === seen) return calls
    seen = calls.length
  }
}

it.skipIf(!PrivateCups.available())('bridge calls of a cash sale, confirm to printer', async () => {
  const display = await Display.start()
  const cups = await PrivateCups.start('POS-80')
  const office = await DemoBackOffice.start()
  const app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
  try {
    await sign_in_to_sale_screen(app)
    await choose_warehouse(app, 'المستودع الرئيسي')
    for (let sale = 1; sale <= SALES; sale++) {
      await add_product(app, 'مياه معدنية ٣٣٠ مل')
      await open_payment(app)
      // The mount's loads and the last sale's run are over before the count starts.
      await app.execute(RECORD)
      await calls_when_quiet(app, 500)
      await app.execute(RECORD)
      const jobs = cups.jobs.length
      await confirm_and_wait_saved(app)
      await cups.wait_for_jobs(jobs + 2, 60000)
      const calls = await calls_when_quiet(app)
      const first_print = calls.findIndex((call) => call.cmd === 'print_raw')
      const to_receipt = calls.slice(0, first_print + 1)
      const drawer = calls.slice(first_print + 1)
      console.log(`sale ${sale}: ${to_receipt.length} bridge calls from confirm to the receipt at the printer: ${tally(to_receipt)}`)
      console.log(`sale ${sale}: then ${drawer.length} for the drawer pulse: ${tally(drawer)}`)
    }
  } finally {
    await app.close()
    await office.stop()
    await cups.stop()
    await display.stop()
  }
}, 300000)
