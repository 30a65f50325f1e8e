// The payment terminal's settings in the settings store and the wrappers of
// the serial commands that the device dialog calls.
export {
  default_terminal_settings,
  load_terminal_settings,
  normalize_parity,
  normalize_terminal_settings,
  number_or_default,
  save_terminal_settings,
  terminal_setting_keys,
} from './settings'
export type { TerminalParity, TerminalSettings } from './settings'
export { check_terminal_connection, get_terminal_ports, TERMINAL_CHECK_TEXTS } from './ports'
export type { TerminalPortInfo } from './ports'
