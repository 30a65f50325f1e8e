// The payment terminal's settings, kept under six keys of the settings store.
// Only the device dialog reads them; every native open uses 8 data bits, no
// parity and one stop bit whatever the last three fields hold.
import { get_setting, set_setting } from '../store'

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

export async function load_terminal_settings(): Promise<TerminalSettings> {
  const keys = terminal_setting_keys
  const [enabled, port, baud_rate, data_bits, stop_bits, parity] = await Promise.all([
    get_setting(keys.enabled),
    get_setting(keys.port_name),
    get_setting(keys.baud_rate),
    get_setting(keys.data_bits),
    get_setting(keys.stop_bits),
    get_setting(keys.parity),
  ])
  const defaults = default_terminal_settings()
  const settings = normalize_terminal_settings({
    enabled: enabled === '1',
    port_name: port === null ? '' : port.trim(),
    baud_rate: number_or_default(baud_rate, defaults.baud_rate),
    data_bits: number_or_default(data_bits, defaults.data_bits),
    stop_bits: number_or_default(stop_bits, defaults.stop_bits),
    parity: parity === null ? 'none' : normalize_parity(parity),
  })
  console.info('Terminal settings loaded from SQLite:', settings)
  return settings
}

// Six separate upserts started together; a failed one fails the call, the others may stand.
export async function save_terminal_settings(settings: TerminalSettings): Promise<void> {
  const keys = terminal_setting_keys
  const n = normalize_terminal_settings(settings)
  await Promise.all([
    set_setting(keys.enabled, n.enabled ? '1' : '0'),
    set_setting(keys.port_name, n.port_name),
    set_setting(keys.baud_rate, String(n.baud_rate)),
    set_setting(keys.data_bits, String(n.data_bits)),
    set_setting(keys.stop_bits, String(n.stop_bits)),
    set_setting(keys.parity, n.parity),
  ])
  console.info('Terminal settings saved to SQLite:', n)
}
