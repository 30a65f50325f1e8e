// The payment terminal section of the device-settings dialog: the port list,
// the form over the terminal settings, its save and the connection test.
import { ref } from 'vue'
import {
  check_terminal_connection,
  default_terminal_settings,
  get_terminal_ports,
  load_terminal_settings,
  save_terminal_settings,
  type TerminalPortInfo,
  type TerminalSettings,
} from '../../../terminal'
import { failure_text } from '../../shared/failure'
import type { Load } from '../loads'
import type { DeviceSection } from './useDeviceDialog'
import { section_lines } from './section_lines'

export const TERMINAL_TEXTS = {
  no_port_save: 'اختر منفذ جهاز الدفع',
  no_port_test: 'اختر منفذ جهاز الدفع أولاً',
  saved: 'تم حفظ إعدادات جهاز الدفع',
  load_failed: 'تعذر تحميل إعدادات جهاز الدفع',
} as const

export const BAUD_RATES: readonly number[] = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200]

// Unlike the sale screen's lines, this section shows a bare failure text as it comes.
function shown(failure: unknown): string {
  return failure_text(failure, String(failure))
}

// The form as it is stored: the three numbers read as numbers.
function with_numbers(form: TerminalSettings): TerminalSettings {
  return { ...form, baud_rate: Number(form.baud_rate), data_bits: Number(form.data_bits), stop_bits: Number(form.stop_bits) }
}

export function useTerminalSection() {
  const terminal_ports = ref<TerminalPortInfo[]>([])
  const terminal_ports_loading = ref(false)
  const terminal_form = ref<TerminalSettings>(default_terminal_settings())
  const terminal_form_loading = ref(false)
  const terminal_form_saving = ref(false)
  const terminal_connection_testing = ref(false)
  const lines = section_lines()
  const { error: terminal_error, success: terminal_success, clear_lines, start_action } = lines

  async function refresh_terminal_ports(): Promise<void> {
    const current = lines.start()
    terminal_ports_loading.value = true
    terminal_error.value = ''
    try {
      const ports = await get_terminal_ports()
      terminal_ports.value = ports
      console.info('POS terminal ports:', ports)
    } catch (failure) {
      console.error('Terminal ports error:', failure)
      if (current()) terminal_error.value = shown(failure)
    } finally {
      terminal_ports_loading.value = false
    }
  }

  async function load_terminal_form(): Promise<void> {
    const current = lines.start()
    terminal_form_loading.value = true
    try {
      const settings = await load_terminal_settings()
      terminal_form.value = settings
      console.info('Terminal settings loaded:', settings)
    } catch (failure) {
      console.error('Terminal settings load error:', failure)
      // Every failure here is the database service's bare text.
      if (current()) terminal_error.value = TERMINAL_TEXTS.load_failed
    } finally {
      terminal_form_loading.value = false
    }
  }

  async function save_terminal_form(): Promise<void> {
    if (terminal_form_saving.value) return
    const current = start_action()
    const form = with_numbers(terminal_form.value)
    // A name of blanks is no port: it would store the terminal switched on without one.
    if (form.enabled && form.port_name.trim() === '') {
      terminal_error.value = TERMINAL_TEXTS.no_port_save
      return
    }
    terminal_form_saving.value = true
    try {
      await save_terminal_settings(form)
      if (current()) terminal_success.value = TERMINAL_TEXTS.saved
    } catch (failure) {
      console.error('Terminal settings save error:', failure)
      if (current()) terminal_error.value = shown(failure)
    } finally {
      terminal_form_saving.value = false
    }
  }

  // Saves first; the settings stay saved when the test then fails.
  async function save_and_test_terminal_connection(): Promise<void> {
    if (terminal_connection_testing.value) return
    const current = start_action()
    const form = with_numbers(terminal_form.value)
    if (form.port_name === '') {
      terminal_error.value = TERMINAL_TEXTS.no_port_test
      return
    }
    terminal_connection_testing.value = true
    try {
      // A name of blanks is refused by the test's own check; storing it first
      // would leave the terminal switched on without a port.
      if (form.port_name.trim() !== '') await save_terminal_settings(form)
      const answer = await check_terminal_connection(form.port_name, form.baud_rate)
      if (current()) terminal_success.value = answer
    } catch (failure) {
      console.error('Terminal test error:', failure)
      if (current()) terminal_error.value = shown(failure)
    } finally {
      terminal_connection_testing.value = false
    }
  }

  const device_section: DeviceSection = {
    clear_lines,
    opening_loads: [refresh_terminal_ports, load_terminal_form],
  }
  const mount_loads: Load[] = [refresh_terminal_ports, load_terminal_form]

  return {
    terminal_ports,
    terminal_ports_loading,
    terminal_form,
    terminal_form_loading,
    terminal_form_saving,
    terminal_connection_testing,
    terminal_success,
    terminal_error,
    refresh_terminal_ports,
    load_terminal_form,
    save_terminal_form,
    save_and_test_terminal_connection,
    device_section,
    mount_loads,
  }
}

export type TerminalSection = ReturnType<typeof useTerminalSection>
