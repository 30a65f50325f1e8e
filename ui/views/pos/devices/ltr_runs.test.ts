import { describe, expect, it } from 'vitest'
import { ltr_runs } from './ltr_runs'

const ltr_parts = (text: string) => ltr_runs(text).filter((run) => run.ltr).map((run) => run.text)

describe('ltr_runs', () => {
  it.each<[string, string[]]>([
    ['تم فتح المنفذ /dev/pts/3 بسرعة 9600 بنجاح', ['/dev/pts/3']],
    ['تعذر فتح المنفذ /dev/ttyUSB0 بسرعة 9600: Device or resource busy', ['/dev/ttyUSB0', 'Device or resource busy']],
    ['تم فتح المنفذ COM3 بسرعة 115200 بنجاح', ['COM3']],
    ['اختر منفذ جهاز الدفع أولاً', []],
    ['', []],
  ])('%s', (text, names) => {
    expect(ltr_parts(text)).toEqual(names)
    expect(ltr_runs(text).map((run) => run.text).join('')).toBe(text)
  })
})
