import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { set_canvas_factory } from '../../../receipt/canvas'
import { fake_canvas_factory } from '../../../receipt/testing/fake_canvas'
import { deferred, recording_bridge, type RecordingBridge } from '../../../terminal/testing/recording_bridge'
import { open_settings_store, REFUSED_WRITE, type SettingsStore } from '../../../terminal/testing/settings_store'
import { usePrinterSection, type PrinterSection } from './usePrinterSection'

const SPOOLER_REFUSAL = 'تعذر فتح الطابعة: EPSON TM-T20'
const DRAWER_PULSE = [27, 112, 0, 25, 250]

let db: SettingsStore
let bridge: RecordingBridge
let printer: PrinterSection

function printed(): { printerName?: unknown; data?: unknown }[] {
  return bridge.of('print_raw').map((call) => call.args)
}

beforeAll(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  db = await open_settings_store()
})

afterAll(() => db.close())

beforeEach(() => {
  db.reset()
  bridge = recording_bridge()
  bridge.answer('list_printers', () => ['EPSON TM-T20', 'XP-58'])
  bridge.answer('print_raw', () => null)
  set_canvas_factory(fake_canvas_factory().factory)
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  printer = usePrinterSection()
})

afterEach(async () => {
  await db.settled()
  bridge.close()
  set_canvas_factory(null)
  vi.restoreAllMocks()
})

describe('the three saves of the printer section', () => {
  type Action = 'save_printer_form' | 'print_test_receipt' | 'test_cash_drawer'
  it.each<[Action, number | '', string, number | '', number]>([
    ['save_printer_form', 0, '1', 1, 0],
    ['save_printer_form', '', '1', 1, 0],
    ['save_printer_form', 7, '5', 5, 0],
    ['save_printer_form', 2.5, '2.5', 2.5, 0],
    ['print_test_receipt', 0, '0', 0, 1],
    ['print_test_receipt', '', '', '', 1],
    ['print_test_receipt', 7, '7', 7, 5],
    ['print_test_receipt', 2.5, '2.5', 2.5, 3],
    ['test_cash_drawer', 0, '0', 0, 1],
    ['test_cash_drawer', '', '', '', 1],
    ['test_cash_drawer', 7, '7', 7, 1],
    ['test_cash_drawer', 2.5, '2.5', 2.5, 1],
  ])('%s with copies %j stores %j, leaves %j in the form and sends %d documents', async (action, copies, stored, left, documents) => {
    printer.printer_form.value = { printer_name: '  EPSON TM-T20 ', paper_width: '58mm', auto_print: true, open_cash_drawer: true, copies }
    await printer[action]()

    expect(printer.printer_error.value).toBe('')
    // Only the drawer test stores the name as it stands; every document goes to the trimmed name.
    expect(db.stored()).toEqual({
      printer_name: action === 'test_cash_drawer' ? '  EPSON TM-T20 ' : 'EPSON TM-T20',
      printer_paper_width: '58mm',
      printer_auto_print: '1',
      printer_open_cash_drawer: '1',
      printer_copies: stored,
    })
    expect(printer.printer_form.value.copies).toBe(left)
    expect(printer.printer_form.value.printer_name).toBe('  EPSON TM-T20 ')
    expect(printed()).toHaveLength(documents)
    expect(new Set(printed().map((args) => args.printerName))).toEqual(new Set(documents > 0 ? ['EPSON TM-T20'] : []))
    if (action === 'test_cash_drawer') expect(printed()[0]!.data).toEqual(DRAWER_PULSE)
  })

  it.each([
    ['save_printer_form', 'تم حفظ إعدادات الطابعة'],
    ['print_test_receipt', 'تم إرسال صفحة الاختبار إلى الطابعة'],
    ['test_cash_drawer', 'تم إرسال أمر فتح درج النقد'],
  ] as const)('%s shows %j when it succeeds', async (action, text) => {
    await printer[action]()
    expect(printer.printer_success.value).toBe(text)
    expect(printer.printer_error.value).toBe('')
  })

  it.each([
    ['save_printer_form', '', 'يرجى إدخال اسم الطابعة'],
    ['save_printer_form', '   ', 'يرجى إدخال اسم الطابعة'],
    ['print_test_receipt', '', 'أدخل اسم الطابعة أولًا'],
    ['print_test_receipt', '   ', 'أدخل اسم الطابعة أولًا'],
  ] as const)('%s with the name %j shows %j and stores and sends nothing', async (action, name, text) => {
    printer.printer_form.value.printer_name = name
    printer.printer_form.value.copies = 9
    await printer[action]()
    expect(printer.printer_error.value).toBe(text)
    expect(printer.printer_success.value).toBe('')
    expect(printer.printer_form.value.copies).toBe(9)
    expect(db.stored()).toEqual({})
    expect(bridge.calls).toEqual([])
  })

  it('with automatic printing switched off the test print stores it, sends nothing and reports the page sent', async () => {
    printer.printer_form.value.auto_print = false
    await printer.print_test_receipt()
    expect(db.stored().printer_auto_print).toBe('0')
    expect(bridge.of('print_raw')).toEqual([])
    expect(printer.printer_success.value).toBe('تم إرسال صفحة الاختبار إلى الطابعة')
  })

  it('with the drawer switched off the drawer test stores it, sends nothing and reports the pulse sent', async () => {
    printer.printer_form.value.open_cash_drawer = false
    await printer.test_cash_drawer()
    expect(db.stored().printer_open_cash_drawer).toBe('0')
    expect(bridge.calls).toEqual([])
    expect(printer.printer_success.value).toBe('تم إرسال أمر فتح درج النقد')
  })

  it('a drawer test with no printer chosen stores the empty name and pulses POS-80', async () => {
    printer.printer_form.value.printer_name = ''
    await printer.test_cash_drawer()
    expect(db.stored().printer_name).toBe('')
    expect(printed()).toEqual([{ printerName: 'POS-80', data: DRAWER_PULSE }])
    expect(printer.printer_success.value).toBe('تم إرسال أمر فتح درج النقد')
  })
})

describe('the failure rule', () => {
  it('a failure of the system own shows its text: a drawer test on a name of blanks', async () => {
    printer.printer_form.value.printer_name = '   '
    await printer.test_cash_drawer()
    expect(printer.printer_error.value).toBe('لم يتم تحديد اسم الطابعة')
    const own = expect.objectContaining({ message: 'لم يتم تحديد اسم الطابعة' })
    expect(console.error).toHaveBeenCalledWith('Cash drawer test error:', own)
    expect(bridge.calls).toEqual([])
  })

  it.each([
    ['refresh_printer_list', 'list', 'تعذر جلب قائمة الطابعات', 'Printer list error:', SPOOLER_REFUSAL],
    ['load_printer_form', 'read', 'تعذر تحميل إعدادات الطابعة', 'Printer settings load error:', 'no such table: app_settings'],
    ['save_printer_form', 'write', 'تعذر حفظ إعدادات الطابعة', 'Printer settings save error:', REFUSED_WRITE],
    ['print_test_receipt', 'print', 'فشل اختبار الطابعة', 'Printer test error:', SPOOLER_REFUSAL],
    ['print_test_receipt', 'write', 'فشل اختبار الطابعة', 'Printer test error:', REFUSED_WRITE],
    ['test_cash_drawer', 'print', 'تعذر فتح درج النقد', 'Cash drawer test error:', SPOOLER_REFUSAL],
    ['test_cash_drawer', 'write', 'تعذر فتح درج النقد', 'Cash drawer test error:', REFUSED_WRITE],
  ] as const)('%s after a bare %s failure shows %j and logs the bare text', async (action, failing, shown, label, bare) => {
    if (failing === 'list' || failing === 'print') {
      bridge.answer(failing === 'list' ? 'list_printers' : 'print_raw', () => {
        throw bare
      })
    }
    if (failing === 'read') db.hide_table()
    if (failing === 'write') db.refuse_writes()

    await printer[action]()

    expect(printer.printer_error.value).toBe(shown)
    expect(printer.printer_success.value).toBe('')
    expect(console.error).toHaveBeenCalledWith(label, bare)
  })

  it('a failed refresh keeps the list it had; a failed load keeps the form', async () => {
    await printer.refresh_printer_list()
    expect(printer.installed_printers.value).toEqual(['EPSON TM-T20', 'XP-58'])
    expect(console.info).toHaveBeenCalledWith('Installed printers:', ['EPSON TM-T20', 'XP-58'])
    bridge.answer('list_printers', () => {
      throw SPOOLER_REFUSAL
    })
    await printer.refresh_printer_list()
    expect(printer.installed_printers.value).toEqual(['EPSON TM-T20', 'XP-58'])
    expect(printer.printers_loading.value).toBe(false)

    printer.printer_form.value.printer_name = 'XP-58'
    db.hide_table()
    await printer.load_printer_form()
    expect(printer.printer_form.value.printer_name).toBe('XP-58')
  })
})

describe('the section in the dialog', () => {
  it('the loads empty only the error line; the actions empty both lines first', async () => {
    for (const load of [printer.refresh_printer_list, printer.load_printer_form]) {
      printer.printer_error.value = 'old error'
      printer.printer_success.value = 'old success'
      await load()
      expect([printer.printer_error.value, printer.printer_success.value]).toEqual(['', 'old success'])
    }
    printer.printer_error.value = 'old error'
    printer.printer_form.value.printer_name = ''
    await printer.save_printer_form()
    expect(printer.printer_success.value).toBe('')
  })

  it('loads the stored settings into the form, reading a missing name as POS-80', async () => {
    db.store({ printer_name: '', printer_paper_width: '58mm', printer_copies: '9', printer_auto_print: 'true' })
    await printer.load_printer_form()
    expect(printer.printer_form.value).toEqual({
      printer_name: 'POS-80',
      paper_width: '58mm',
      auto_print: false,
      open_cash_drawer: true,
      copies: 9,
    })
    expect(console.info).toHaveBeenCalledWith('Printer settings loaded:', printer.printer_form.value)
  })

  it('offers its loads and holds the dialog open only while the save button runs', async () => {
    expect(printer.mount_loads).toEqual([printer.load_printer_form])
    expect(printer.device_section.opening_loads).toEqual([printer.load_printer_form, printer.refresh_printer_list])
    const saving = printer.save_printer_form()
    expect(printer.device_section.holds_open?.()).toBe(true)
    await saving
    expect(printer.device_section.holds_open?.()).toBe(false)
    expect(printer.printer_success.value).toBe('تم حفظ إعدادات الطابعة')
  })

  it.each([
    ['a test print', 'print_test_receipt', 'print_raw'],
    ['a drawer test', 'test_cash_drawer', 'print_raw'],
  ] as const)('%s that ends after the dialog was closed and opened again writes no line', async (_case, action, cmd) => {
    for (const outcome of ['success', 'failure'] as const) {
      const held = deferred()
      const reached = deferred()
      bridge.answer(cmd, async () => {
        reached.resolve()
        await held.promise
        if (outcome === 'failure') throw SPOOLER_REFUSAL
        return null
      })
      const running = printer[action]()
      await reached.promise
      printer.device_section.clear_lines()
      printer.device_section.clear_lines()
      held.resolve()
      await running
      expect([printer.printer_error.value, printer.printer_success.value]).toEqual(['', ''])
      bridge.calls.length = 0
    }
  })
})
