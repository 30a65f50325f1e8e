// The receipt printer's settings, kept under five keys of the settings store.
import { get_setting, set_setting } from '../store'
import { shortest_decimal } from './format'
import type { PaperWidth } from './layout'

export interface PrinterSettings {
  printer_name: string
  paper_width: PaperWidth
  auto_print: boolean
  open_cash_drawer: boolean
  // At least 1 on reading, with no upper bound; printing limits it to 1 to 5.
  copies: number
}

// The device dialog's form, whose copies field is the empty text while it holds no number.
export type PrinterSettingsForm = Omit<PrinterSettings, 'copies'> & { copies: number | '' }

export const PRINTER_KEYS = {
  printer_name: 'printer_name',
  paper_width: 'printer_paper_width',
  auto_print: 'printer_auto_print',
  open_cash_drawer: 'printer_open_cash_drawer',
  copies: 'printer_copies',
} as const

export function default_printer_settings(): PrinterSettings {
  return { printer_name: 'POS-80', paper_width: '80mm', auto_print: true, open_cash_drawer: true, copies: 1 }
}

function read_flag(stored: string | null): boolean {
  return stored === null ? true : stored === '1'
}

function read_copies(stored: string | null): number {
  const text = stored === null ? '' : stored.trim()
  if (text === '') return 1
  const n = Number(text)
  // This system never stores a count that is not a number; one reads as 1.
  return Number.isNaN(n) ? 1 : Math.max(1, n)
}

export async function load_printer_settings(): Promise<PrinterSettings> {
  const [name, paper, auto_print, drawer, copies] = await Promise.all([
    get_setting(PRINTER_KEYS.printer_name),
    get_setting(PRINTER_KEYS.paper_width),
    get_setting(PRINTER_KEYS.auto_print),
    get_setting(PRINTER_KEYS.open_cash_drawer),
    get_setting(PRINTER_KEYS.copies),
  ])
  return {
    printer_name: name === null || name === '' ? 'POS-80' : name,
    paper_width: paper === '58mm' ? '58mm' : '80mm',
    auto_print: read_flag(auto_print),
    open_cash_drawer: read_flag(drawer),
    copies: read_copies(copies),
  }
}

// Five separate upserts started together; a failed one fails the call, the others may stand.
export async function save_printer_settings(settings: PrinterSettings | PrinterSettingsForm): Promise<void> {
  const copies = settings.copies === '' ? '' : shortest_decimal(Number(settings.copies))
  await Promise.all([
    set_setting(PRINTER_KEYS.printer_name, settings.printer_name),
    set_setting(PRINTER_KEYS.paper_width, settings.paper_width),
    set_setting(PRINTER_KEYS.auto_print, settings.auto_print ? '1' : '0'),
    set_setting(PRINTER_KEYS.open_cash_drawer, settings.open_cash_drawer ? '1' : '0'),
    set_setting(PRINTER_KEYS.copies, copies),
  ])
}
