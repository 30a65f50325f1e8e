// A rendered receipt printed from the page through print_raw and a real CUPS
// queue arrives at the printer byte for byte, as do bytes of every value; the
// drawer pulse is its own job.
// A receipt too tall for one raster image and one whose QR text no symbol can
// hold print too.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, Display } from './harness'
import { PrivateCups } from './cups'
import { last_black_row, longest_blank_run, raster_of } from './receipt/raster'
import { many_items_receipt, vat_receipt } from './receipt/receipts'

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

  // The next job to reach the printer after `print` has run.
  async function next_job<T>(print: () => Promise<T>): Promise<{ job: Buffer; page: T }> {
    const before = cups.jobs.length
    const page = await print()
    const jobs = await cups.wait_for_jobs(before + 1, 120000)
    expect(jobs).toHaveLength(before + 1)
    return { job: jobs[before], page }
  }

  it('carries every byte value through print_raw to the printer unchanged', async () => {
    // 256 and 257 bytes: both ways a byte count can end between whole groups of three.
    const every_value = Buffer.from(Array.from({ length: 256 }, (_, i) => (i * 167 + 13) & 255))
    for (const bytes of [every_value, Buffer.concat([every_value, Buffer.from([27])])]) {
      const { job } = await next_job(() =>
        app.run(`await window.__velmora_test__.receipt.send_raw_to_printer('POS-80', Uint8Array.from(args[0]))`, [...bytes]),
      )
      expect(new Set(job).size).toBe(256)
      expect(job.equals(bytes)).toBe(true)
    }
  })

  it('prints a receipt of 5,000 items as one job holding every raster image, their rows adding up to the receipt', async () => {
    const { job, page } = await next_job(() =>
      app.run<{ height: number; sha256: string }>(
        `const r = window.__velmora_test__.receipt;
         const bitmap = await r.render_receipt(args[0], '80mm');
         const height = bitmap.height;
         const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', r.receipt_to_escpos(bitmap)));
         await r.print_receipt(args[0]);
         return { height, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };`,
        many_items_receipt(5000),
      ),
    )
    const raster = raster_of(job)
    expect(page.height).toBeGreaterThan(5 * 65_535)
    expect(raster.images.length).toBe(Math.ceil(page.height / 65_535))
    expect(raster.images.every((image) => image.width_bytes === 72)).toBe(true)
    expect(raster.rows).toBe(page.height)
    expect(createHash('sha256').update(job).digest('hex')).toBe(page.sha256)
    // Ink all the way down: no band came out blank, and the footer ends 40 rows above the cut.
    expect(longest_blank_run(job, raster)).toBeLessThan(100)
    expect(last_black_row(raster)).toBeGreaterThan(page.height - 100)
    expect(last_black_row(raster)).toBeLessThan(page.height - 40)
  }, 300000)

  it.each([
    ['20,000 characters', `'A'.repeat(20000)`],
    ['a lone surrogate', `'AQxW' + String.fromCharCode(0xd800) + 'ZWxt'`],
  ])('prints a VAT receipt whose qr holds %s without its QR block, as the same receipt without a qr', async (_name, qr) => {
    const { job, page } = await next_job(() =>
      app.run<{ expected: string; warnings: string[] }>(
        `const r = window.__velmora_test__.receipt;
         const expected = (await r.receipt_self_check({ ...args[0], qr: '' }, '80mm')).stream_base64;
         const warnings = [];
         const warn = console.warn;
         console.warn = (...line) => warnings.push(line.join(' '));
         try { await r.print_receipt({ ...args[0], qr: ${qr} }); } finally { console.warn = warn; }
         return { expected, warnings };`,
        vat_receipt(2),
      ),
    )
    expect(job.equals(Buffer.from(page.expected, 'base64'))).toBe(true)
    expect(page.warnings).toHaveLength(1)
    expect(page.warnings[0]).toMatch(/^Receipt QR code left out, the receipt prints without it: /)
  })

  it('an unknown queue is refused at the open step with the name as sent', async () => {
    const answer = await app.invoke('print_raw', { printerName: 'No Such Printer ', data: [27, 64] })
    expect(answer.error).toBe('تعذر فتح الطابعة: No Such Printer ')
  })
})
