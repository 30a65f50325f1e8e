import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { default_terminal_settings, type TerminalPortInfo } from '../../../terminal'
import { deferred, recording_bridge, type RecordingBridge } from '../../../terminal/testing/recording_bridge'
import { open_settings_store, REFUSED_WRITE, type SettingsStore } from '../../../terminal/testing/settings_store'
import { useTerminalSection, type TerminalSection } from './useTerminalSection'

const PORTS: TerminalPortInfo[] = [
  { port_name: 'COM1', port_type: 'pci', vid: null, pid: null, serial_number: null, manufacturer: null, product: null },
  { port_name: 'COM3', port_type: 'usb', vid: 1027, pid: 24577, serial_number: 'A1', manufacturer: 'FTDI', product: 'FT232R' },
]
const LIST_REFUSAL = 'تعذر قراءة منافذ الاتصال: permission denied'

let db: SettingsStore
let bridge: RecordingBridge
let terminal: TerminalSection

// The shell's side of the connection test: a speed that is no u32 is refused
// by the argument check, a port that does not open by the body.
function connection_test(args: Record<string, unknown>): string {
  const { portName, baudRate } = args
  if (!Number.isInteger(baudRate)) {
    const reason = `invalid type: floating point \`${String(baudRate)}\`, expected u32`
    throw `invalid args \`baudRate\` for command \`test_terminal_connection\`: ${reason}`
  }
  if (portName !== 'COM3') throw `تعذر فتح المنفذ ${String(portName)} بسرعة ${String(baudRate)}: No such file or directory`
  return `تم فتح المنفذ ${portName} بسرعة ${String(baudRate)} بنجاح`
}

beforeAll(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  db = await open_settings_store()
})

afterAll(() => db.close())

beforeEach(() => {
  db.reset()
  bridge = recording_bridge()
  bridge.answer('list_terminal_ports', () => PORTS)
  bridge.answer('test_terminal_connection', connection_test)
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  terminal = useTerminalSection()
})

afterEach(async () => {
  await db.settled()
  bridge.close()
  vi.restoreAllMocks()
})

const lines = () => [terminal.terminal_error.value, terminal.terminal_success.value]

describe('opening the terminal section', () => {
  it('a first start reads the defaults and the ports and writes nothing', async () => {
    expect(terminal.mount_loads).toEqual([terminal.refresh_terminal_ports, terminal.load_terminal_form])
    expect(terminal.device_section.opening_loads).toEqual([terminal.refresh_terminal_ports, terminal.load_terminal_form])
    expect(terminal.device_section.holds_open).toBeUndefined()
    await Promise.all(terminal.mount_loads.map((load) => load()))
    await Promise.all(terminal.device_section.opening_loads.map((load) => load()))

    expect(terminal.terminal_form.value).toEqual(default_terminal_settings())
    expect(terminal.terminal_ports.value).toEqual(PORTS)
    expect(db.stored()).toEqual({})
    expect(lines()).toEqual(['', ''])
    expect(console.info).toHaveBeenCalledWith('POS terminal ports:', PORTS)
  })

  it('loads the stored settings, normalised, into the form', async () => {
    db.store({ terminal_enabled: '1', terminal_port: ' COM9 ', terminal_baud_rate: '9600.5', terminal_parity: ' ODD ' })
    await terminal.load_terminal_form()
    expect(terminal.terminal_form.value).toEqual({
      ...default_terminal_settings(),
      enabled: true,
      port_name: 'COM9',
      baud_rate: 9600.5,
      parity: 'odd',
    })
    expect(terminal.terminal_form_loading.value).toBe(false)
    expect(console.info).toHaveBeenCalledWith('Terminal settings loaded:', terminal.terminal_form.value)
  })

  it('a failed load shows its fixed sentence and keeps the form', async () => {
    terminal.terminal_form.value.port_name = 'COM3'
    db.hide_table()
    await terminal.load_terminal_form()
    expect(terminal.terminal_error.value).toBe('تعذر تحميل إعدادات جهاز الدفع')
    expect(terminal.terminal_form.value.port_name).toBe('COM3')
    expect(terminal.terminal_form_loading.value).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Terminal settings load error:', 'no such table: app_settings')
  })

  it('a failed refresh shows the bare text, keeps the older list and the success line', async () => {
    await terminal.refresh_terminal_ports()
    terminal.terminal_success.value = 'تم حفظ إعدادات جهاز الدفع'
    bridge.answer('list_terminal_ports', () => {
      throw LIST_REFUSAL
    })
    await terminal.refresh_terminal_ports()
    expect(terminal.terminal_ports.value).toEqual(PORTS)
    expect(lines()).toEqual([LIST_REFUSAL, 'تم حفظ إعدادات جهاز الدفع'])
    expect(terminal.terminal_ports_loading.value).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Terminal ports error:', LIST_REFUSAL)
  })
})

describe('saving the terminal settings', () => {
  it.each([
    ['switched off with no port', { enabled: false, port_name: '' }, { terminal_enabled: '0', terminal_port: '' }],
    ['switched on with a port', { enabled: true, port_name: ' COM3 ' }, { terminal_enabled: '1', terminal_port: 'COM3' }],
  ])('%s stores the six keys and shows the saved line', async (_case, form, stored) => {
    Object.assign(terminal.terminal_form.value, form, { baud_rate: '19200' as unknown as number, parity: 'EVEN' })
    await terminal.save_terminal_form()
    expect(db.stored()).toEqual({
      terminal_baud_rate: '19200',
      terminal_data_bits: '8',
      terminal_stop_bits: '1',
      terminal_parity: 'even',
      ...stored,
    })
    expect(lines()).toEqual(['', 'تم حفظ إعدادات جهاز الدفع'])
    // The form keeps what it showed; only the store gets the normalised record.
    expect(terminal.terminal_form.value).toMatchObject({ ...form, parity: 'EVEN' })
    expect(terminal.terminal_form_saving.value).toBe(false)
  })

  it.each(['', '   '])('switched on with the port %j stores nothing and asks for a port', async (port_name) => {
    Object.assign(terminal.terminal_form.value, { enabled: true, port_name })
    await terminal.save_terminal_form()
    expect(lines()).toEqual(['اختر منفذ جهاز الدفع', ''])
    expect(db.stored()).toEqual({})
  })

  it('a refused write shows the database text as it comes', async () => {
    db.refuse_writes()
    await terminal.save_terminal_form()
    expect(lines()).toEqual([REFUSED_WRITE, ''])
    expect(console.error).toHaveBeenCalledWith('Terminal settings save error:', REFUSED_WRITE)
    expect(terminal.terminal_form_saving.value).toBe(false)
  })
})

describe('testing the connection', () => {
  it('saves, then shows the command own success text', async () => {
    Object.assign(terminal.terminal_form.value, { enabled: true, port_name: 'COM3', baud_rate: 115200 })
    await terminal.save_and_test_terminal_connection()
    expect(lines()).toEqual(['', 'تم فتح المنفذ COM3 بسرعة 115200 بنجاح'])
    expect(db.stored()).toMatchObject({ terminal_enabled: '1', terminal_port: 'COM3', terminal_baud_rate: '115200' })
    expect(terminal.terminal_connection_testing.value).toBe(false)
  })

  it.each([
    ['a port that does not open', 'COM9', 9600, 'تعذر فتح المنفذ COM9 بسرعة 9600: No such file or directory'],
    [
      'a speed with a fraction',
      'COM3',
      9600.5,
      'invalid args `baudRate` for command `test_terminal_connection`: invalid type: floating point `9600.5`, expected u32',
    ],
  ])('%s: the settings stay saved and the refusal shows as it comes', async (_case, port_name, baud_rate, text) => {
    Object.assign(terminal.terminal_form.value, { enabled: true, port_name, baud_rate })
    await terminal.save_and_test_terminal_connection()
    expect(lines()).toEqual([text, ''])
    expect(db.stored()).toMatchObject({ terminal_port: port_name, terminal_baud_rate: String(baud_rate) })
    expect(console.error).toHaveBeenCalledWith('Terminal test error:', text)
  })

  it.each([
    ['no port', '', 'اختر منفذ جهاز الدفع أولاً'],
    ['a port of blanks', '   ', 'لم يتم تحديد منفذ جهاز الدفع'],
  ])('with %s it shows %j, stores nothing and calls nothing', async (_case, port_name, text) => {
    Object.assign(terminal.terminal_form.value, { enabled: true, port_name })
    await terminal.save_and_test_terminal_connection()
    expect(lines()).toEqual([text, ''])
    expect(db.stored()).toEqual({})
    expect(bridge.calls).toEqual([])
  })

  it('a refused write ends the test before the port is tried', async () => {
    Object.assign(terminal.terminal_form.value, { enabled: true, port_name: 'COM3' })
    db.refuse_writes()
    await terminal.save_and_test_terminal_connection()
    expect(lines()).toEqual([REFUSED_WRITE, ''])
    expect(bridge.calls).toEqual([])
  })

  it('a test that ends after the dialog was closed and opened again writes no line', async () => {
    Object.assign(terminal.terminal_form.value, { enabled: true, port_name: 'COM3' })
    for (const port_name of ['COM3', 'COM9']) {
      terminal.terminal_form.value.port_name = port_name
      const held = deferred()
      const reached = deferred()
      bridge.answer('test_terminal_connection', async (args) => {
        reached.resolve()
        await held.promise
        return connection_test(args)
      })
      const running = terminal.save_and_test_terminal_connection()
      expect(terminal.terminal_connection_testing.value).toBe(true)
      await reached.promise
      expect(bridge.of('test_terminal_connection')).toHaveLength(1)
      terminal.device_section.clear_lines()
      terminal.device_section.clear_lines()
      held.resolve()
      await running
      expect(lines()).toEqual(['', ''])
      expect(terminal.terminal_connection_testing.value).toBe(false)
      bridge.calls.length = 0
    }
  })
})
