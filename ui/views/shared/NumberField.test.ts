// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import NumberField from './NumberField.vue'

let mounted: VueWrapper | null = null
afterEach(() => {
  mounted?.unmount()
  mounted = null
})

// The field bound to a value of its own, as the screens bind it.
function field(start: number | null, props: Record<string, unknown> = {}) {
  const value = ref<number | null>(start)
  const typed: string[] = []
  mounted = mount(
    defineComponent(() => () =>
      h(NumberField, {
        ...props,
        modelValue: value.value,
        'onUpdate:modelValue': (next: number | null) => (value.value = next),
        onTyped: (text: string) => typed.push(text),
      }),
    ),
  )
  const input = mounted.get('input')
  const text = () => (input.element as HTMLInputElement).value
  return { value, typed, input, text }
}

describe('NumberField', () => {
  it('is a text field with a decimal keypad that holds what its text reads as, and keeps the text typed', async () => {
    const { value, typed, input, text } = field(37.5)
    expect(input.attributes()).toMatchObject({ type: 'text', inputmode: 'decimal' })
    expect(text()).toBe('37.5')
    for (const [typing, held] of [['٢٠', 20], ['١٢٫', 12], ['١٢٫٥', 12.5], ['۲۰', 20], ['', null]] as const) {
      await input.setValue(typing)
      expect([value.value, text()]).toEqual([held, typing])
    }
    expect(typed).toEqual(['٢٠', '١٢٫', '١٢٫٥', '۲۰', ''])
    // A text on its way to a number holds NaN, and stays as typed while the cashier goes on.
    for (const typing of ['-', '-.', '١e']) {
      await input.setValue(typing)
      expect(value.value).toBeNaN()
      expect(text()).toBe(typing)
    }
  })

  it('does not take a character that no number has, so that what it shows is what it holds', async () => {
    const { value, typed, input, text } = field(null)
    await input.setValue('١٢')
    for (const typing of ['١٢a', 'abc', '١٢٫٥٫', '١٢,٥', '١٢ ر.س', '--1']) {
      await input.setValue(typing)
      expect([value.value, text()]).toEqual([12, '١٢'])
    }
    expect(typed).toEqual(['١٢'])
  })

  it('a blank field counts as its blank value', async () => {
    const { value, input, text } = field(5, { blank: 0 })
    await input.setValue('')
    expect([value.value, text()]).toEqual([0, ''])
  })

  it('is rewritten only when what it holds is set to another number', async () => {
    const { value, input, text } = field(0)
    await input.setValue('٢٥٫٥')
    value.value = 25.5
    await nextTick()
    expect(text()).toBe('٢٥٫٥')
    value.value = 71.5
    await nextTick()
    expect(text()).toBe('71.5')
    await input.setValue('-')
    value.value = null
    await nextTick()
    expect(text()).toBe('-')
    value.value = 0
    await nextTick()
    expect(text()).toBe('0')
  })

  // As the engine's number field steps: from the step base (min, else 0), to the
  // nearer step in that direction, within min and max.
  it.each<[string, Record<string, number>, string, string]>([
    ['35', { step: 0.01, min: 0 }, 'ArrowUp', '35.01'],
    ['٣٥', { step: 0.01, min: 0 }, 'ArrowUp', '35.01'],
    ['80', { step: 0.01, min: 0 }, 'ArrowDown', '79.99'],
    ['0.005', { step: 0.01, min: 0 }, 'ArrowUp', '0.01'],
    ['0.015', { step: 0.01, min: 0 }, 'ArrowDown', '0.01'],
    ['0', { step: 0.01, min: 0 }, 'ArrowDown', '0'],
    ['', { step: 0.01, min: 0 }, 'ArrowUp', '0.01'],
    ['-', { step: 1, min: 0 }, 'ArrowUp', '1'],
    ['2.5', { step: 1, min: 1, max: 5 }, 'ArrowUp', '3'],
    ['5', { step: 1, min: 1, max: 5 }, 'ArrowUp', '5'],
    ['1', { step: 1, min: 1, max: 5 }, 'ArrowDown', '1'],
    ['-3', { step: 1 }, 'ArrowDown', '-4'],
  ])('%j with %j and %s gives %j', async (typing, props, key, stepped) => {
    const { value, input, text } = field(null, props)
    await input.setValue(typing)
    await input.trigger('keydown', { key })
    expect(text()).toBe(stepped)
    expect(value.value).toBe(Number(stepped))
  })

  it('leaves an arrow with a modifier and every other key to the field', async () => {
    const { value, input } = field(3, { step: 1 })
    for (const key of [{ key: 'ArrowUp', shiftKey: true }, { key: 'ArrowDown', altKey: true }, { key: 'ArrowLeft' }, { key: 'Enter' }]) {
      await input.trigger('keydown', key)
    }
    expect(value.value).toBe(3)
  })
})
