// The payment terminal's settings, kept under six keys of the settings store.
// Only the device dialog reads them; every native open uses 8 data bits, no
// parity and one stop bit whatever the last three fields hold.
import { load_settings_record, save_settings_record, type SettingsRecord } from '../store'

export type TerminalParity = 'none' | 'odd' | 'even'

export interface TerminalSettings {
  enabled: boolean
  port_name: string
  // Each of the three numbers is above 0 once normalised.
  baud_rate: number
  data_bits: number
  stop_bits: number
  parity: TerminalParity
}

export const terminal_setting_keys = {
  enabled: 'terminal_enabled',
  port_name: 'terminal_port',
  baud_rate: 'terminal_baud_rate',
  data_bits: 'terminal_data_bits',
  stop_bits: 'terminal_stop_bits',
  parity: 'terminal_parity',
} as const

// A fresh record at every call: callers edit what they get.
export function default_terminal_settings(): TerminalSettings {
  return { enabled: false, port_name: '', baud_rate: 9600, data_bits: 8, stop_bits: 1, parity: 'none' }
}

// A stored text as a finite number; none, the empty text, blanks and anything
// that is no number give the default.
export function number_or_default(value: string | null | undefined, fallback: number): number {
  if (value === null || value === undefined) return fallback
  const text = value.trim()
  if (text === '') return fallback
  const n = Number(text)
  return Number.isFinite(n) ? n : fallback
}

export function normalize_parity(value: unknown): TerminalParity {
  const text = String(value ?? '')
    .trim()
    .toLowerCase()
  return text === 'odd' || text === 'even' ? text : 'none'
}

function above_zero(value: unknown, fallback: number): number {
  const n = Number(value)
  return Number.isFinite(n) && n > 0 ? n : fallback
}

export function normalize_terminal_settings(record: TerminalSettings): TerminalSettings {
  const defaults = default_terminal_settings()
  return {
    enabled: Boolean(record.enabled),
    port_name: String(record.port_name ?? '').trim(),
    baud_rate: above_zero(record.baud_rate, defaults.baud_rate),
    data_bits: above_zero(record.data_bits, defaults.data_bits),
    stop_bits: above_zero(record.stop_bits, defaults.stop_bits),
    parity: normalize_parity(record.parity),
  }
}

const TERMINAL_RECORD: SettingsRecord<TerminalSettings> = {
  keys: terminal_setting_keys,
  read: (stored) => {
    const defaults = default_terminal_settings()
    return normalize_terminal_settings({
      enabled: stored.enabled === '1',
      port_name: stored.port_name === null ? '' : stored.port_name.trim(),
      baud_rate: number_or_default(stored.baud_rate, defaults.baud_rate),
      data_bits: number_or_default(stored.data_bits, defaults.data_bits),
      stop_bits: number_or_default(stored.stop_bits, defaults.stop_bits),
      parity: stored.parity === null ? 'none' : normalize_parity(stored.parity),
    })
  },
  stored_form: (n) => ({
    enabled: n.enabled ? '1' : '0',
    port_name: n.port_name,
    baud_rate: String(n.baud_rate),
    data_bits: String(n.data_bits),
    stop_bits: String(n.stop_bits),
    parity: n.parity,
  }),
}

// The six keys in one read.
export async function load_terminal_settings(): Promise<TerminalSettings> {
  const settings = await load_settings_record(TERMINAL_RECORD)
  console.info('Terminal settings loaded from SQLite:', settings)
  return settings
}

// Stored normalised, so that what is written reads back unchanged.
export async function save_terminal_settings(settings: TerminalSettings): Promise<void> {
  const n = normalize_terminal_settings(settings)
  await save_settings_record(TERMINAL_RECORD, n)
  console.info('Terminal settings saved to SQLite:', n)
}
