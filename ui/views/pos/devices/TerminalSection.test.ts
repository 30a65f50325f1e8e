// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { TerminalPortInfo } from '../../../terminal'
import TerminalSection from './TerminalSection.vue'
import { useTerminalSection, type TerminalSection as Section } from './useTerminalSection'

function port(port_name: string, port_type: string, manufacturer: string | null, product: string | null): TerminalPortInfo {
  const usb = port_type === 'usb'
  return { port_name, port_type, vid: usb ? 1027 : null, pid: usb ? 24577 : null, serial_number: null, manufacturer, product }
}

interface Shown {
  enabled?: boolean
  port_name?: string
  ports_loading?: boolean
  form_loading?: boolean
  testing?: boolean
  saving?: boolean
}

let terminal: Section
let wrapper: VueWrapper

beforeEach(() => {
  terminal = useTerminalSection()
  wrapper = mount(TerminalSection, { props: { section: terminal } })
})

afterEach(() => wrapper.unmount())

const select = (id: string) => wrapper.get<HTMLSelectElement>(id)
const test_button = () => wrapper.findAll('button')[1]!

describe('terminal section', () => {
  // Which of port list, speed list, refresh, test and save are disabled.
  const off = (...names: string[]) =>
    Object.fromEntries(['port', 'speed', 'refresh', 'test', 'save'].map((name) => [name, names.includes(name)]))
  it.each<[string, Shown, Record<string, boolean>]>([
    ['switched off', {}, off('port', 'speed', 'test')],
    ['on without a port', { enabled: true }, off('test')],
    ['on with a port', { enabled: true, port_name: 'COM3' }, off()],
    ['off with a port', { port_name: 'COM3' }, off('port', 'speed', 'test')],
    ['while the ports load', { enabled: true, port_name: 'COM3', ports_loading: true }, off('port', 'refresh')],
    ['while the form loads', { enabled: true, port_name: 'COM3', form_loading: true }, off('port', 'speed')],
    ['while the test runs', { enabled: true, port_name: 'COM3', testing: true }, off('test')],
    ['while the save runs', { enabled: true, port_name: 'COM3', saving: true }, off('save')],
  ])('%s: disabled %j', async (_case, state, disabled) => {
    Object.assign(terminal.terminal_form.value, { enabled: state.enabled ?? false, port_name: state.port_name ?? '' })
    terminal.terminal_ports_loading.value = state.ports_loading ?? false
    terminal.terminal_form_loading.value = state.form_loading ?? false
    terminal.terminal_connection_testing.value = state.testing ?? false
    terminal.terminal_form_saving.value = state.saving ?? false
    await flushPromises()
    const [refresh, test, save] = wrapper.findAll('button').map((b) => b.element.disabled)
    expect({
      port: select('#terminal-port').element.disabled,
      speed: select('#terminal-speed').element.disabled,
      refresh,
      test,
      save,
    }).toEqual(disabled)
  })

  it('the busy buttons say what runs', async () => {
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['تحديث', 'اختبار الاتصال', 'حفظ إعدادات الجهاز'])
    terminal.terminal_ports_loading.value = true
    terminal.terminal_connection_testing.value = true
    terminal.terminal_form_saving.value = true
    await flushPromises()
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['...', 'جاري الاختبار...', 'جاري الحفظ...'])
  })

  it('names each port by its product, else its maker, else its kind, and notes how many were found', async () => {
    const note = () => wrapper.find('.note')
    expect(note().text()).toBe('لم يتم العثور على منافذ COM')
    terminal.terminal_ports_loading.value = true
    await flushPromises()
    expect(note().exists()).toBe(false)
    expect(select('#terminal-port').findAll('option').map((o) => o.text())).toEqual(['جاري البحث عن المنافذ...'])

    terminal.terminal_ports.value = [
      port('COM1', 'pci', null, null),
      port('COM3', 'usb', 'FTDI', 'FT232R USB UART'),
      port('COM4', 'usb', 'Prolific', ''),
      port('COM5', 'usb', '', null),
      port('/dev/ttyS0', 'unknown', null, null),
    ]
    terminal.terminal_ports_loading.value = false
    await flushPromises()
    // Each entry's text is one left-to-right isolate inside the list's right-to-left
    // text; its value is the bare name.
    const isolated = (text: string) => `\u2066${text}\u2069`
    expect(select('#terminal-port').findAll('option').map((o) => [o.element.value, o.text()])).toEqual([
      ['', 'اختر منفذ COM'],
      ['COM1', isolated('COM1 - pci')],
      ['COM3', isolated('COM3 - FT232R USB UART')],
      ['COM4', isolated('COM4 - Prolific')],
      ['COM5', isolated('COM5 - usb')],
      ['/dev/ttyS0', isolated('/dev/ttyS0 - unknown')],
    ])
    expect(note().text()).toBe('تم العثور على 5 منفذ اتصال')
  })

  it('keeps a port that is not listed, and choosing the first entry empties the port', async () => {
    Object.assign(terminal.terminal_form.value, { enabled: true, port_name: 'COM9' })
    terminal.terminal_ports.value = [port('COM3', 'usb', 'FTDI', null)]
    await flushPromises()
    expect(select('#terminal-port').element.selectedIndex).toBe(-1)
    expect(terminal.terminal_form.value.port_name).toBe('COM9')

    await select('#terminal-port').setValue('COM3')
    expect(terminal.terminal_form.value.port_name).toBe('COM3')
    terminal.terminal_ports.value = [port('/dev/ttyUSB0', 'usb', 'FTDI', null), port('COM3', 'usb', 'FTDI', null)]
    await flushPromises()
    await select('#terminal-port').setValue('/dev/ttyUSB0')
    expect(terminal.terminal_form.value.port_name).toBe('/dev/ttyUSB0')
    expect(test_button().element.disabled).toBe(false)
    await select('#terminal-port').setValue('')
    expect(terminal.terminal_form.value.port_name).toBe('')
    expect(test_button().element.disabled).toBe(true)
  })

  it('binds the speed list as numbers and shows no speed chosen for one that is not listed', async () => {
    const speed = select('#terminal-speed')
    expect(speed.findAll('option').map((o) => o.text())).toEqual(['1200', '2400', '4800', '9600', '19200', '38400', '57600', '115200'])
    expect(speed.element.value).toBe('9600')
    terminal.terminal_form.value.enabled = true
    await flushPromises()
    await speed.setValue('19200')
    expect(terminal.terminal_form.value.baud_rate).toBe(19200)

    terminal.terminal_form.value.baud_rate = 9600.5
    await flushPromises()
    expect(speed.element.selectedIndex).toBe(-1)
    expect(terminal.terminal_form.value.baud_rate).toBe(9600.5)
  })

  it('shows the switch, the fixed line settings and the success line above the error line', async () => {
    await wrapper.get('.switch input').setValue(true)
    expect(terminal.terminal_form.value.enabled).toBe(true)
    expect(wrapper.findAll('.chip').map((c) => c.text())).toEqual(['Data Bits: 8', 'Parity: none', 'Stop Bits: 1'])
    expect(wrapper.find('.line').exists()).toBe(false)
    terminal.terminal_success.value = 'تم حفظ إعدادات جهاز الدفع'
    terminal.terminal_error.value = 'تعذر تحميل إعدادات جهاز الدفع'
    await flushPromises()
    expect(wrapper.findAll('.line').map((l) => [l.attributes('role'), l.text()])).toEqual([
      ['status', 'تم حفظ إعدادات جهاز الدفع'],
      ['alert', 'تعذر تحميل إعدادات جهاز الدفع'],
    ])
  })
})
