// Receipt rendering in the program's own WebKitGTK engine: sizes and bytes of
// the test receipt, the QR code read back by a real reader, a receipt that runs
// past its height estimate, and receipts painted band by band. The test build
// offers the receipt module's self-check on window.__velmora_test__.
import { describe, expect, it } from 'vitest'
import { sample_test_receipt } from '../ui/receipt/sample_receipt'
import type { ReceiptSelfCheck } from '../ui/receipt/self_check'
import type { ReceiptData } from '../ui/api'
import { program_window } from './harness'
import { last_black_row, raster_of, region_pgm, row_text, zbar_decode } from './receipt/raster'
import { VAT_QR, vat_receipt } from './receipt/receipts'

describe('receipts in the page engine', () => {
  const program = program_window()

  async function self_check(receipt: ReceiptData, paper: string, band_rows?: number): Promise<ReceiptSelfCheck & { stream: Uint8Array }> {
    const check = await program.app.run<ReceiptSelfCheck>(
      `for (let i = 0; i < 200 && !window.__velmora_test__?.receipt; i++) await new Promise((r) => setTimeout(r, 50));
       if (!window.__velmora_test__?.receipt) throw new Error('window.__velmora_test__ is missing: not a test build');
       return await window.__velmora_test__.receipt.receipt_self_check(args[0], args[1], args[2] ?? undefined)`,
      receipt,
      paper,
      band_rows ?? null,
    )
    return { ...check, stream: new Uint8Array(Buffer.from(check.stream_base64, 'base64')) }
  }

  it.each([
    ['80mm', 576, 948, 811, 58_412, [29, 118, 48, 0, 72, 0, 43, 3]],
    ['58mm', 384, 816, 692, 33_236, [29, 118, 48, 0, 48, 0, 180, 2]],
  ])('the test receipt on %s', async (paper, width, surface_height, height, bytes, header) => {
    const check = await self_check(sample_test_receipt(), paper)
    expect(check).toMatchObject({ surface_width: width, surface_height, width, height, bytes, header })
    expect(Array.from(check.stream.slice(0, 5))).toEqual([27, 64, 27, 97, 1])
    expect(Array.from(check.stream.slice(-7))).toEqual([10, 10, 10, 10, 29, 86, 0])
    // Something is drawn, and the last 40 rows stay blank.
    const last = last_black_row(raster_of(check.stream))
    expect(last).toBeGreaterThan(height - 100)
    expect(last).toBeLessThan(height - 40)
  })

  it.each(['80mm', '58mm'])('every rule of a VAT receipt on %s is printed two rows deep, the dashed ones 5 on, 4 off', async (paper) => {
    const check = await self_check(vat_receipt(2), paper)
    const raster = raster_of(check.stream)
    const solid = check.rules.filter((r) => !r.dashed)
    const dashed = check.rules.filter((r) => r.dashed)
    // Under the header, under the sale details, under the items, above the QR code and above the footer;
    // under the column titles, between the two items and above the payments.
    expect(solid).toHaveLength(5)
    expect(dashed).toHaveLength(3)
    for (const rule of check.rules) {
      const width = rule.to - rule.from
      const expected = rule.dashed
        ? Array.from({ length: width }, (_, i) => (i % 9 < 5 ? '#' : '.')).join('')
        : '#'.repeat(width)
      // The 1-pixel line on the edge y falls half on row y − 1 and half on row y; both print black.
      for (const y of [rule.y - 1, rule.y]) expect(row_text(raster, y, rule.from, rule.to), `row ${y}`).toBe(expected)
      // And no further row: the line is no thicker than that (text may come close above or below).
      for (const y of [rule.y - 2, rule.y + 1]) expect(row_text(raster, y, rule.from, rule.to), `row ${y}`).not.toBe(expected)
      // Nothing beside the rule on its rows: it spans the content width exactly.
      expect(row_text(raster, rule.y, rule.from - 8, rule.from)).toBe('........')
      expect(row_text(raster, rule.y, rule.to, rule.to + 8)).toBe('........')
    }
  })

  it.each(['80mm', '58mm'])('a VAT receipt on %s carries a QR code that reads back as its qr text', async (paper) => {
    const check = await self_check(vat_receipt(1), paper)
    expect(check.qr).not.toBeNull()
    const { x, y, size } = check.qr!
    expect(await zbar_decode(region_pgm(raster_of(check.stream), x, y, size))).toBe(VAT_QR)
  })

  it('prints a receipt running past its height estimate whole', async () => {
    const check = await self_check(vat_receipt(3), '80mm')
    expect(check.surface_height).toBeGreaterThan(check.estimate)
    expect(check.height).toBe(check.surface_height)
    const raster = raster_of(check.stream)
    expect(raster.rows).toBe(check.height)
    // The footer line is drawn, ending 40 blank rows above the bottom edge.
    const last = last_black_row(raster)
    expect(last).toBeGreaterThan(check.height - 100)
    expect(last).toBeLessThan(check.height - 40)
    expect(await zbar_decode(region_pgm(raster, check.qr!.x, check.qr!.y, check.qr!.size))).toBe(VAT_QR)
  })

  // Bands of 97 rows cut through texts, rules, the grand-total band and the QR code;
  // 4,096 rows is the module's own band.
  it.each<[string, number, ReceiptData, string, number | undefined]>([
    ['a VAT receipt on 80mm', 97, vat_receipt(3), '80mm', undefined],
    ['a VAT receipt on 58mm', 97, vat_receipt(3), '58mm', undefined],
    ['a receipt of 40 VAT items on 80mm', 4096, vat_receipt(40), '80mm', 100_000],
  ])('%s, painted in bands of %d rows, prints the bytes it prints from one surface', async (_name, bands, receipt, paper, whole_rows) => {
    const whole = await self_check(receipt, paper, whole_rows)
    const banded = await self_check(receipt, paper, bands)
    expect(banded.height).toBe(whole.height)
    expect(banded.height).toBeGreaterThan(bands)
    expect(banded.surface_height).toBe(bands)
    expect(whole.surface_height).toBeGreaterThanOrEqual(whole.height)
    expect(banded.stream_base64 === whole.stream_base64).toBe(true)
  })
})
