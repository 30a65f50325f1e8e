// Printing a receipt in copies, pulsing the cash drawer and the raw bridge to
// the native print commands. Own failures are Errors; a command's or the
// database's failure passes up as its bare text.
import type { ReceiptData } from '../api'
import { invoke } from '../platform/invoke'
import { platform_name } from '../platform/platform'
import { receipt_to_escpos } from './escpos'
import { is_given, list, section } from './fields'
import { paper_of } from './layout'
import { load_printer_settings, type PrinterSettings } from './printer_settings'
import { render_receipt } from './render_receipt'

export const NO_PRINTER_NAME = 'لم يتم تحديد اسم الطابعة'

// ESC p 0 25 250: pin 2 of the drawer connector, 50 ms on, 500 ms off.
export const CASH_DRAWER_PULSE: readonly number[] = [27, 112, 0, 25, 250]

export async function get_installed_printers(): Promise<string[]> {
  return invoke<string[]>('list_printers', {})
}

export async function send_raw_to_printer(printer_name: string, bytes: ArrayLike<number>): Promise<void> {
  // A Uint8Array crosses the bridge compactly; print_raw receives the same bytes either way.
  const data = bytes instanceof Uint8Array ? bytes : Array.from(bytes)
  await invoke<null>('print_raw', { printerName: printer_name, data })
}

function printer_name_of(name: string): string {
  const trimmed = name.trim()
  if (trimmed === '') throw new Error(NO_PRINTER_NAME)
  return trimmed
}

// 1 to 5; a count that is not given or not a number counts as 1.
export function copy_count(copies: unknown): number {
  const n = is_given(copies) ? Number(copies) : 1
  return Number.isNaN(n) ? 1 : Math.min(5, Math.max(1, n))
}

// Rendered once and converted once; the bitmap goes out of reach before the copies are sent.
async function raster_receipt(receipt: ReceiptData, paper: string): Promise<{ width: number; height: number; bytes: Uint8Array }> {
  const bitmap = await render_receipt(receipt, paper)
  return { width: bitmap.width, height: bitmap.height, bytes: receipt_to_escpos(bitmap) }
}

// `settings` are those read for this print; without them they are read now.
export async function print_receipt(receipt: ReceiptData, settings?: PrinterSettings): Promise<void> {
  settings ??= await load_printer_settings()
  if (!settings.auto_print) {
    console.info('Auto print disabled')
    return
  }
  const printer = printer_name_of(settings.printer_name)
  const paper = paper_of(settings.paper_width)
  const { width, height, bytes } = await raster_receipt(receipt, paper)
  const copies = copy_count(settings.copies)
  const sale = section(receipt.sale)
  console.info('Sending raster receipt:', {
    platform: platform_name(),
    printer,
    paper,
    sale: sale.id,
    reference: sale.reference_no,
    items: list(receipt.items).length,
    qr: is_given(receipt.qr),
    copies,
    width,
    height,
    bytes: bytes.length,
  })
  // One whole document per copy, each sent after the previous one returned.
  for (let copy = 0; copy < copies; copy++) {
    await send_raw_to_printer(printer, bytes)
  }
}

export async function pulse_cash_drawer(settings?: PrinterSettings): Promise<void> {
  settings ??= await load_printer_settings()
  if (!settings.open_cash_drawer) {
    console.info('Cash drawer disabled')
    return
  }
  await send_raw_to_printer(printer_name_of(settings.printer_name), CASH_DRAWER_PULSE)
  console.info('Cash drawer opened')
}
