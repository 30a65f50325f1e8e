// The printer section of the device-settings dialog: the form over the
// receipt printer's settings, the printer list, the save and the two tests.
import { ref } from 'vue'
import {
  default_printer_settings,
  get_installed_printers,
  load_printer_settings,
  print_receipt,
  pulse_cash_drawer,
  sample_test_receipt,
  save_printer_settings,
  type PrinterSettingsForm,
} from '../../../receipt'
import { failure_text } from '../../shared/failure'
import type { Load } from '../loads'
import type { DeviceSection } from './useDeviceDialog'
import { section_lines } from './section_lines'

export const PRINTER_TEXTS = {
  no_name_save: 'يرجى إدخال اسم الطابعة',
  no_name_test: 'أدخل اسم الطابعة أولًا',
  saved: 'تم حفظ إعدادات الطابعة',
  test_sent: 'تم إرسال صفحة الاختبار إلى الطابعة',
  drawer_sent: 'تم إرسال أمر فتح درج النقد',
} as const

// What the error line shows for a bare failure text of each action.
export const PRINTER_FAILURES = {
  list: 'تعذر جلب قائمة الطابعات',
  load: 'تعذر تحميل إعدادات الطابعة',
  save: 'تعذر حفظ إعدادات الطابعة',
  test: 'فشل اختبار الطابعة',
  drawer: 'تعذر فتح درج النقد',
} as const

// The save button's count: below 1 (the empty field included) is 1, above 5 is 5; a fraction stays.
function clamped_copies(copies: number | ''): number {
  const n = copies === '' ? 1 : Number(copies)
  if (!(n >= 1)) return 1
  return Math.min(5, n)
}

export function usePrinterSection() {
  const installed_printers = ref<string[]>([])
  const printers_loading = ref(false)
  const printer_form = ref<PrinterSettingsForm>(default_printer_settings())
  const printer_form_saving = ref(false)
  const lines = section_lines()
  const { error: printer_error, success: printer_success, clear_lines, start_action } = lines

  // The failure rule: logged after the action's label; the error line shows an
  // own failure's text, else the action's fixed sentence.
  function show_failure(current: () => boolean, label: string, failure: unknown, fixed: string): void {
    console.error(label, failure)
    if (current()) printer_error.value = failure_text(failure, fixed)
  }

  async function refresh_printer_list(): Promise<void> {
    const current = lines.start()
    printers_loading.value = true
    printer_error.value = ''
    try {
      const printers = await get_installed_printers()
      installed_printers.value = printers
      console.info('Installed printers:', printers)
    } catch (failure) {
      show_failure(current, 'Printer list error:', failure, PRINTER_FAILURES.list)
    } finally {
      printers_loading.value = false
    }
  }

  async function load_printer_form(): Promise<void> {
    const current = lines.start()
    printer_error.value = ''
    try {
      const settings = await load_printer_settings()
      printer_form.value = settings
      console.info('Printer settings loaded:', settings)
    } catch (failure) {
      show_failure(current, 'Printer settings load error:', failure, PRINTER_FAILURES.load)
    }
  }

  async function save_printer_form(): Promise<void> {
    if (printer_form_saving.value) return
    const current = start_action()
    const form = printer_form.value
    const name = form.printer_name.trim()
    if (name === '') {
      printer_error.value = PRINTER_TEXTS.no_name_save
      return
    }
    form.copies = clamped_copies(form.copies)
    printer_form_saving.value = true
    try {
      // The name field keeps what it showed; the store gets the trimmed name.
      await save_printer_settings({ ...form, printer_name: name, copies: Number(form.copies) })
      if (current()) printer_success.value = PRINTER_TEXTS.saved
    } catch (failure) {
      show_failure(current, 'Printer settings save error:', failure, PRINTER_FAILURES.save)
    } finally {
      printer_form_saving.value = false
    }
  }

  // Stores the form (trimmed name, copies as typed) and prints the sample by
  // what was stored: nothing when automatic printing is off.
  async function print_test_receipt(): Promise<void> {
    const current = start_action()
    const form = { ...printer_form.value }
    const name = form.printer_name.trim()
    if (name === '') {
      printer_error.value = PRINTER_TEXTS.no_name_test
      return
    }
    try {
      await save_printer_settings({ ...form, printer_name: name })
      await print_receipt(sample_test_receipt())
      if (current()) printer_success.value = PRINTER_TEXTS.test_sent
    } catch (failure) {
      show_failure(current, 'Printer test error:', failure, PRINTER_FAILURES.test)
    }
  }

  // Stores the form as it stands and pulses by what was stored: an empty name
  // reads back as the default printer.
  async function test_cash_drawer(): Promise<void> {
    const current = start_action()
    try {
      await save_printer_settings({ ...printer_form.value })
      await pulse_cash_drawer()
      if (current()) printer_success.value = PRINTER_TEXTS.drawer_sent
    } catch (failure) {
      show_failure(current, 'Cash drawer test error:', failure, PRINTER_FAILURES.drawer)
    }
  }

  const device_section: DeviceSection = {
    clear_lines,
    opening_loads: [load_printer_form, refresh_printer_list],
    holds_open: () => printer_form_saving.value,
  }
  const mount_loads: Load[] = [load_printer_form]

  return {
    installed_printers,
    printers_loading,
    printer_form,
    printer_form_saving,
    printer_error,
    printer_success,
    load_printer_form,
    refresh_printer_list,
    save_printer_form,
    print_test_receipt,
    test_cash_drawer,
    device_section,
    mount_loads,
  }
}

export type PrinterSection = ReturnType<typeof usePrinterSection>
