import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  check_terminal_connection,
  default_terminal_settings,
  get_terminal_ports,
  load_terminal_settings,
  number_or_default,
  save_terminal_settings,
  type TerminalPortInfo,
} from './index'
import { recording_bridge, type RecordingBridge } from './testing/recording_bridge'
import { open_settings_store, REFUSED_WRITE, type SettingsStore } from './testing/settings_store'

const USB_PORT: TerminalPortInfo = {
  port_name: 'COM3',
  port_type: 'usb',
  vid: 1027,
  pid: 24577,
  serial_number: null,
  manufacturer: 'FTDI',
  product: null,
}

let db: SettingsStore
let bridge: RecordingBridge

beforeAll(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  db = await open_settings_store()
})

afterAll(() => db.close())

beforeEach(() => {
  db.reset()
  bridge = recording_bridge()
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(async () => {
  await db.settled()
  bridge.close()
  vi.restoreAllMocks()
})

describe('terminal settings in the settings store', () => {
  it('reads the defaults on a first start, the six keys in one statement, and writes nothing', async () => {
    const settings = await load_terminal_settings()
    expect(settings).toEqual({ enabled: false, port_name: '', baud_rate: 9600, data_bits: 8, stop_bits: 1, parity: 'none' })
    expect(settings).toEqual(default_terminal_settings())
    expect(db.statements()).toBe(1)
    expect(db.stored()).toEqual({})
    expect(console.info).toHaveBeenCalledWith('Terminal settings loaded from SQLite:', settings)
  })

  it('hands out a fresh record of the defaults each time', () => {
    const first = default_terminal_settings()
    first.port_name = 'COM3'
    expect(default_terminal_settings().port_name).toBe('')
  })

  it.each([
    ['terminal_enabled', '1', { enabled: true }],
    ['terminal_enabled', ' 1', { enabled: false }],
    ['terminal_enabled', 'true', { enabled: false }],
    ['terminal_enabled', 'yes', { enabled: false }],
    ['terminal_port', '  COM3 ', { port_name: 'COM3' }],
    ['terminal_baud_rate', '0', { baud_rate: 9600 }],
    ['terminal_baud_rate', '-9600', { baud_rate: 9600 }],
    ['terminal_baud_rate', 'abc', { baud_rate: 9600 }],
    ['terminal_baud_rate', '', { baud_rate: 9600 }],
    ['terminal_baud_rate', '   ', { baud_rate: 9600 }],
    ['terminal_baud_rate', 'Infinity', { baud_rate: 9600 }],
    ['terminal_baud_rate', ' 19200 ', { baud_rate: 19200 }],
    ['terminal_baud_rate', '9600.5', { baud_rate: 9600.5 }],
    ['terminal_data_bits', '7', { data_bits: 7 }],
    ['terminal_data_bits', '0', { data_bits: 8 }],
    ['terminal_stop_bits', '2', { stop_bits: 2 }],
    ['terminal_stop_bits', '-1', { stop_bits: 1 }],
    ['terminal_parity', ' ODD ', { parity: 'odd' }],
    ['terminal_parity', 'Even', { parity: 'even' }],
    ['terminal_parity', 'mark', { parity: 'none' }],
    ['terminal_parity', '', { parity: 'none' }],
  ])('a stored %s of %j reads as %j', async (key, value, read) => {
    db.store({ [key]: value })
    expect(await load_terminal_settings()).toEqual({ ...default_terminal_settings(), ...read })
  })

  it('reads a missing or empty text as the default and keeps every finite number', () => {
    expect([null, undefined, '', ' ', 'x', 'NaN', '-Infinity'].map((v) => number_or_default(v, 5))).toEqual([5, 5, 5, 5, 5, 5, 5])
    expect(['0', '-3', ' 2.5 '].map((v) => number_or_default(v, 5))).toEqual([0, -3, 2.5])
  })

  it('writes the six keys together, normalised, in the forms that read back unchanged', async () => {
    const saved = { enabled: true, port_name: '  COM3 ', baud_rate: 9600.5, data_bits: 0, stop_bits: 2, parity: ' EVEN ' as 'even' }
    await save_terminal_settings(saved)
    expect(db.most_in_flight()).toBe(6)
    expect(db.stored()).toEqual({
      terminal_enabled: '1',
      terminal_port: 'COM3',
      terminal_baud_rate: '9600.5',
      terminal_data_bits: '8',
      terminal_stop_bits: '2',
      terminal_parity: 'even',
    })
    expect(await load_terminal_settings()).toEqual({ ...saved, port_name: 'COM3', data_bits: 8, parity: 'even' })

    await save_terminal_settings(default_terminal_settings())
    expect(db.stored()).toMatchObject({ terminal_enabled: '0', terminal_port: '', terminal_baud_rate: '9600', terminal_parity: 'none' })
  })

  it('fails with the database text when a read or a write fails', async () => {
    db.refuse_writes()
    await expect(save_terminal_settings(default_terminal_settings())).rejects.toBe(REFUSED_WRITE)
    db.hide_table()
    await expect(load_terminal_settings()).rejects.toBe('no such table: app_settings')
  })
})

describe('serial command wrappers', () => {
  it('lists the ports with no arguments and passes a refusal up as its bare text', async () => {
    bridge.answer('list_terminal_ports', () => [USB_PORT])
    expect(await get_terminal_ports()).toEqual([USB_PORT])
    expect(bridge.calls).toEqual([{ cmd: 'list_terminal_ports', args: {} }])
    expect(console.info).toHaveBeenCalledWith('Terminal ports:', [USB_PORT])

    bridge.answer('list_terminal_ports', () => {
      throw 'تعذر قراءة منافذ الاتصال: permission denied'
    })
    await expect(get_terminal_ports()).rejects.toBe('تعذر قراءة منافذ الاتصال: permission denied')
    expect(console.error).toHaveBeenCalledWith('Failed to list terminal ports:', 'تعذر قراءة منافذ الاتصال: permission denied')
  })

  it.each([
    ['', 9600, 'لم يتم تحديد منفذ جهاز الدفع'],
    ['   ', 0, 'لم يتم تحديد منفذ جهاز الدفع'],
    [null, 9600, 'لم يتم تحديد منفذ جهاز الدفع'],
    ['COM3', 0, 'سرعة الاتصال غير صحيحة'],
    ['COM3', -9600, 'سرعة الاتصال غير صحيحة'],
    ['COM3', Number.NaN, 'سرعة الاتصال غير صحيحة'],
    ['COM3', Number.POSITIVE_INFINITY, 'سرعة الاتصال غير صحيحة'],
    ['COM3', 'abc', 'سرعة الاتصال غير صحيحة'],
  ])('the connection test of port %j at %j fails with its own text before any call', async (port, speed, text) => {
    await expect(check_terminal_connection(port, speed)).rejects.toThrowError(text)
    expect(bridge.calls).toEqual([])
  })

  it('tests the trimmed port at the speed as a number and answers the command text', async () => {
    bridge.answer('test_terminal_connection', (args) => `تم فتح المنفذ ${String(args.portName)} بسرعة ${String(args.baudRate)} بنجاح`)
    expect(await check_terminal_connection('  /dev/pts/7 ', '19200')).toBe('تم فتح المنفذ /dev/pts/7 بسرعة 19200 بنجاح')
    expect(bridge.calls).toEqual([{ cmd: 'test_terminal_connection', args: { portName: '/dev/pts/7', baudRate: 19200 } }])
    expect(console.info).toHaveBeenCalledWith('Testing terminal connection:', { port_name: '/dev/pts/7', baud_rate: 19200 })
  })

  it('passes the command refusal up as its bare text and logs it with the port and speed', async () => {
    const refusal = 'تعذر فتح المنفذ COM9 بسرعة 9600: No such file or directory'
    bridge.answer('test_terminal_connection', () => {
      throw refusal
    })
    await expect(check_terminal_connection('COM9', 9600)).rejects.toBe(refusal)
    expect(console.error).toHaveBeenCalledWith('Terminal connection failed:', { port_name: 'COM9', baud_rate: 9600, error: refusal })
  })
})
