// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { recording_bridge, type RecordingBridge } from '../../../terminal/testing/recording_bridge'
import PrinterSectionActions from './PrinterSectionActions.vue'
import PrinterSectionFields from './PrinterSectionFields.vue'
import PrinterSectionMessages from './PrinterSectionMessages.vue'
import { usePrinterSection, type PrinterSection } from './usePrinterSection'

let printer: PrinterSection
let bridge: RecordingBridge
let mounted: VueWrapper[]

// The three components take the same one prop.
function show(component: typeof PrinterSectionFields | typeof PrinterSectionActions | typeof PrinterSectionMessages): VueWrapper {
  const wrapper = mount(component as typeof PrinterSectionFields, { props: { section: printer } })
  mounted.push(wrapper)
  return wrapper
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  // No database answers here: a save fails with the bridge's bare text.
  bridge = recording_bridge()
  printer = usePrinterSection()
  mounted = []
})

afterEach(() => {
  for (const wrapper of mounted) wrapper.unmount()
  bridge.close()
  vi.restoreAllMocks()
})

describe('printer fields', () => {
  it('the printer list never picks a printer by itself: a name that is not listed stays and none shows chosen', async () => {
    const fields = show(PrinterSectionFields)
    const select = fields.get<HTMLSelectElement>('#printer-name')
    expect(printer.printer_form.value.printer_name).toBe('POS-80')

    printer.installed_printers.value = ['EPSON TM-T20', 'XP-58', '\\\\SHOP\\80-POS']
    await flushPromises()
    // The names are left-to-right isolates in the list's right-to-left text; the values are the names.
    expect(select.findAll('option').map((o) => [o.text(), o.element.value])).toEqual([
      ['اختر الطابعة', ''],
      ['\u2066EPSON TM-T20\u2069', 'EPSON TM-T20'],
      ['\u2066XP-58\u2069', 'XP-58'],
      ['\u2066\\\\SHOP\\80-POS\u2069', '\\\\SHOP\\80-POS'],
    ])
    expect(select.element.selectedIndex).toBe(-1)
    expect(printer.printer_form.value.printer_name).toBe('POS-80')

    printer.printer_form.value.printer_name = 'XP-58'
    await flushPromises()
    expect(select.element.value).toBe('XP-58')
    await select.setValue('EPSON TM-T20')
    expect(printer.printer_form.value.printer_name).toBe('EPSON TM-T20')
  })

  it('while the list loads the first entry says so and the list is disabled; it can never be chosen', async () => {
    const fields = show(PrinterSectionFields)
    const select = fields.get<HTMLSelectElement>('#printer-name')
    const first = () => select.findAll('option')[0]!
    printer.printers_loading.value = true
    await flushPromises()
    expect(select.element.disabled).toBe(true)
    expect(first().text()).toBe('جاري تحميل الطابعات...')
    printer.printers_loading.value = false
    await flushPromises()
    expect(select.element.disabled).toBe(false)
    expect(first().text()).toBe('اختر الطابعة')
    expect((first().element as HTMLOptionElement).disabled).toBe(true)
  })

  it('binds the copies as a number, the empty or unreadable field as the empty text, and the other fields', async () => {
    const fields = show(PrinterSectionFields)
    const copies = fields.get('#printer-copies')
    expect(copies.attributes()).toMatchObject({ type: 'text', inputmode: 'decimal' })
    for (const [typed, held] of [['2.5', 2.5], ['٣', 3], ['۲٫۵', 2.5], ['', ''], ['-', ''], ['2', 2], ['1e400', '']] as const) {
      await copies.setValue(typed)
      expect(printer.printer_form.value.copies).toBe(held)
      expect((copies.element as HTMLInputElement).value).toBe(typed)
    }
    // Stepped as a number field within 1 to 5.
    await copies.setValue('٤')
    for (const [key, held] of [['ArrowUp', 5], ['ArrowUp', 5], ['ArrowDown', 4]] as const) {
      await copies.trigger('keydown', { key })
      expect(printer.printer_form.value.copies).toBe(held)
    }

    await fields.get('#printer-paper').setValue('58mm')
    const [auto_print, drawer] = fields.findAll('input[type="checkbox"]')
    await auto_print!.setValue(false)
    await drawer!.setValue(false)
    expect(printer.printer_form.value).toMatchObject({ paper_width: '58mm', auto_print: false, open_cash_drawer: false })
    expect(fields.findAll('.toggle').map((t) => t.text())).toEqual([
      'طباعة الإيصال تلقائيًا بعد البيع',
      'فتح درج النقد تلقائيًا عند الدفع النقدي',
    ])
  })
})

describe('printer footer and lines', () => {
  const buttons = (actions: VueWrapper) => actions.findAll('button')

  it('only the save button is disabled while the save runs, and it says so', async () => {
    const actions = show(PrinterSectionActions)
    expect(buttons(actions).map((b) => b.text())).toEqual(['اختبار الطابعة', 'اختبار الدرج', 'حفظ الإعدادات'])
    printer.printer_form_saving.value = true
    await flushPromises()
    expect(buttons(actions).map((b) => [b.text(), b.element.disabled])).toEqual([
      ['اختبار الطابعة', false],
      ['اختبار الدرج', false],
      ['جاري الحفظ...', true],
    ])
  })

  it.each([
    [0, 'أدخل اسم الطابعة أولًا'],
    [1, 'تعذر فتح درج النقد'],
    [2, 'يرجى إدخال اسم الطابعة'],
  ])('button %d runs its action, whose line shows: %j', async (index, line) => {
    printer.printer_form.value.printer_name = ''
    const actions = show(PrinterSectionActions)
    const messages = show(PrinterSectionMessages)
    await buttons(actions)[index]!.trigger('click')
    await flushPromises()
    expect(messages.get('[role="alert"]').text()).toBe(line)
  })

  it('shows the error line above the success line, each only while it has a text', async () => {
    const messages = show(PrinterSectionMessages)
    expect(messages.find('p').exists()).toBe(false)
    printer.printer_error.value = 'فشل اختبار الطابعة'
    printer.printer_success.value = 'تم حفظ إعدادات الطابعة'
    await flushPromises()
    expect(messages.findAll('p').map((p) => [p.attributes('role'), p.text()])).toEqual([
      ['alert', 'فشل اختبار الطابعة'],
      ['status', 'تم حفظ إعدادات الطابعة'],
    ])
  })
})
