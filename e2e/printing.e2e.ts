// A rendered receipt printed from the page through print_raw and a real CUPS
// queue arrives at the printer byte for byte; the drawer pulse is its own job.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, Display } from './harness'
import { PrivateCups } from './cups'

describe.skipIf(!PrivateCups.available())('printing through CUPS', () => {
  let display: Display
  let cups: PrivateCups
  let app: App

  beforeAll(async () => {
    display = await Display.start()
    cups = await PrivateCups.start('POS-80')
    app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
    await app.modules_ready()
  })

  afterAll(async () => {
    await app?.close()
    await cups?.stop()
    await display?.stop()
  })

  it('lists the queue and prints the sample receipt unchanged, then pulses the drawer', async () => {
    const printers = await app.invoke('list_printers')
    expect(printers.value).toContain('POS-80')

    const expected = await app.run<{ length: number; base64: string }>(
      `const r = window.__velmora_test__.receipt;
       const check = await r.receipt_self_check(r.sample_test_receipt(new Date('2026-12-16T08:30:00Z')), '80mm');
       await r.print_receipt(r.sample_test_receipt(new Date('2026-12-16T08:30:00Z')));
       await r.pulse_cash_drawer();
       return { length: check.bytes, base64: check.stream_base64 };`,
    )
    const [receipt, drawer] = await cups.wait_for_jobs(2)
    expect(receipt.length).toBe(58_412)
    expect(receipt.equals(Buffer.from(expected.base64, 'base64'))).toBe(true)
    expect([...drawer]).toEqual([27, 112, 0, 25, 250])
  })

  it('an unknown queue is refused at the open step with the name as sent', async () => {
    const answer = await app.invoke('print_raw', { printerName: 'No Such Printer ', data: [27, 64] })
    expect(answer.error).toBe('تعذر فتح الطابعة: No Such Printer ')
  })
})
