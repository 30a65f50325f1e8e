// The receipt printer's settings, kept under five keys of the settings store.
import { load_settings_record, save_settings_record, type SettingsRecord } from '../store'
import { shortest_decimal } from '../values/decimal'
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

const PRINTER_RECORD: SettingsRecord<PrinterSettings, PrinterSettings | PrinterSettingsForm> = {
  keys: PRINTER_KEYS,
  read: (stored) => ({
    printer_name: stored.printer_name === null || stored.printer_name === '' ? 'POS-80' : stored.printer_name,
    paper_width: stored.paper_width === '58mm' ? '58mm' : '80mm',
    auto_print: read_flag(stored.auto_print),
    open_cash_drawer: read_flag(stored.open_cash_drawer),
    copies: read_copies(stored.copies),
  }),
  stored_form: (settings) => ({
    printer_name: settings.printer_name,
    paper_width: settings.paper_width,
    auto_print: settings.auto_print ? '1' : '0',
    open_cash_drawer: settings.open_cash_drawer ? '1' : '0',
    // An empty form value is stored as the empty text.
    copies: settings.copies === '' ? '' : shortest_decimal(Number(settings.copies)),
  }),
}

// The five keys in one read.
export function load_printer_settings(): Promise<PrinterSettings> {
  return load_settings_record(PRINTER_RECORD)
}

export function save_printer_settings(settings: PrinterSettings | PrinterSettingsForm): Promise<void> {
  return save_settings_record(PRINTER_RECORD, settings)
}
