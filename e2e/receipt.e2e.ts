// Receipt rendering in the program's own WebKitGTK engine: sizes and bytes of
// the test receipt, the QR code read back by a real reader, and a receipt that
// runs past its height estimate. The test build offers the receipt module's
// self-check on window.__velmora_test__.
import { describe, expect, it } from 'vitest'
import { sample_test_receipt } from '../ui/receipt/sample_receipt'
import type { ReceiptSelfCheck } from '../ui/receipt/self_check'
import type { ReceiptData } from '../ui/api'
import { program_window } from './harness'
import { last_black_row, raster_of, region_pgm, zbar_decode } from './receipt/raster'
import { VAT_QR, vat_receipt } from './receipt/receipts'

describe('receipts in the page engine', () => {
  const program = program_window()

  async function self_check(receipt: ReceiptData, paper: string): Promise<ReceiptSelfCheck & { stream: Uint8Array }> {
    const check = await program.app.run<ReceiptSelfCheck>(
      `for (let i = 0; i < 200 && !window.__velmora_test__?.receipt; i++) await new Promise((r) => setTimeout(r, 50));
       if (!window.__velmora_test__?.receipt) throw new Error('window.__velmora_test__ is missing: not a test build');
       return await window.__velmora_test__.receipt.receipt_self_check(args[0], args[1])`,
      receipt,
      paper,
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
})
