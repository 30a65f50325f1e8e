// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { CATEGORIES, type Outcome } from '../testing/pos_backoffice'
import { close_pos_test, open_pos_test, reset_pos_test, settle, unmount_pos, type PosTest } from '../testing/pos_fixture'
import {
  failing_writes,
  hold,
  listed,
  mount_with_dialogs,
  UNITS,
  working_writes,
  type DialogsMounted,
} from './testing/dialogs_fixture'

let test: PosTest
let mounted: DialogsMounted | null = null

beforeAll(async () => {
  test = await open_pos_test()
})
afterAll(() => close_pos_test(test))

beforeEach(async () => {
  await reset_pos_test(test)
  test.office.on('GET /pos/units', listed(UNITS))
  for (const level of ['info', 'log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(async () => {
  await unmount_pos(test, mounted)
  mounted = null
  working_writes(test.ledger.raw())
  vi.restoreAllMocks()
})

// The sale screen with the first warehouse chosen, unless told otherwise.
async function open_screen(warehouse: number | null = 1): Promise<DialogsMounted> {
  mounted = await mount_with_dialogs()
  if (warehouse !== null) {
    mounted.screen.selected_warehouse_id = warehouse
    await settle()
  }
  return mounted
}

const pos = () => mounted!.screen
const wrapper = () => mounted!.wrapper
const posted = (route: 'POST /pos/products' | 'POST /pos/units' = 'POST /pos/products') => test.office.calls(route)
const posts = () => test.office.requests.filter((r) => r.method === 'POST')

function answer(outcome: Outcome, route: 'POST /pos/products' | 'POST /pos/units' = 'POST /pos/products'): void {
  test.office.on(route, outcome)
}

const dialog = () => wrapper().find('.product-dialog')
const field = (id: string) => dialog().get(`#${id}`)
const value_of = (id: string) => (field(id).element as HTMLInputElement).value
const error_line = () => dialog().find('.dialog-body > [role="alert"]')
const unit_error = () => dialog().find('.unit-error')
const form = () => mounted!.dialogs.product.product_form
const state = () => mounted!.dialogs.product

async function open_dialog(): Promise<void> {
  await wrapper().get('.add-product-button').trigger('click')
  await settle()
}

async function fill(fields: Record<string, string>): Promise<void> {
  for (const [id, text] of Object.entries(fields)) await field(id).setValue(text)
}

async function save(): Promise<void> {
  await dialog().get('.save-button').trigger('click')
  await settle()
}

async function choose_image(file: File): Promise<void> {
  const input = field('product-image').element as HTMLInputElement
  Object.defineProperty(input, 'files', { value: [file], configurable: true })
  await field('product-image').trigger('change')
}

function sent_parts(): Array<[string, string | { name: string; type: string; size: number }]> {
  const body = posted()[0].body as FormData
  return [...body.entries()].map(([name, value]) => [
    name,
    typeof value === 'string' ? value : { name: value.name, type: value.type, size: value.size },
  ])
}

const cached_product_ids = () =>
  (test.ledger.raw().prepare('SELECT id FROM products ORDER BY id').all() as Array<{ id: number }>).map((r) => r.id)

function created(data: Record<string, unknown>): Outcome {
  return { answer: { success: true, message: 'تم', data } }
}

const NEW_PRODUCT = {
  id: 77,
  name: 'شاي أخضر',
  code: '20000077',
  price: 12.5,
  category_id: 2,
  warehouses: [{ warehouse_id: 1, qty: 6 }],
}

const LISTED_IDS = [11, 12, 13, 14, 15, 16]

describe('opening the new-product dialog', () => {
  it('starts with the first category and unit of the whole lists chosen and the name focused', async () => {
    // The first category has no product in the chosen warehouse, so no chip.
    test.office.on('GET /pos/categories', listed([{ id: '9', name: 'منظفات', is_active: 1 }, ...CATEGORIES]))
    await open_screen()
    await open_dialog()
    expect(wrapper().find('.chip[data-category-id="9"]').exists()).toBe(false)
    expect(dialog().attributes('style')).toContain('z-index: 50')
    expect([form().category_id, form().unit_id]).toEqual([9, 3])
    expect([value_of('product-category'), value_of('product-unit')]).toEqual(['9', '3'])
    const units = field('product-unit')
      .findAll('option')
      .map((o) => [o.text(), o.attributes('disabled') !== undefined])
    expect(units).toEqual([
      ['اختر الوحدة', true],
      ['حبة', false],
      ['BOX', false],
      ['كرتون', false],
    ])
    expect(field('product-category').findAll('option').map((o) => o.text())).toEqual([
      'اختر التصنيف',
      'منظفات',
      'مشروبات',
      'مخبوزات',
      'حلويات',
      'موسمية',
      '',
      'قرطاسية',
    ])
    expect(document.activeElement).toBe(field('product-name').element)
    expect(dialog().find('form').exists()).toBe(false)
  })

  it('without a warehouse the button is off and the screen says so', async () => {
    await open_screen(null)
    expect(wrapper().get('.add-product-button').attributes('disabled')).toBeDefined()
    pos().open_product_dialog()
    await settle()
    expect(dialog().exists()).toBe(false)
    expect(pos().screen_error).toBe('اختر المستودع أولاً')
  })

  it('offline from the start there are no units: the dialog opens without one and saving stops there', async () => {
    test.office.on('GET /pos/units', { network: true })
    await open_screen()
    expect(console.error).toHaveBeenCalledWith('Units load error:', 'error sending request for url (/pos/units)')
    await open_dialog()
    expect(form().unit_id).toBeNull()
    await fill({ 'product-name': 'شاي', 'product-price': '5' })
    await save()
    expect(error_line().text()).toBe('اختر الوحدة')
    expect(posts()).toHaveLength(0)
  })
})

describe('saving a new product', () => {
  it.each<[string, () => Promise<void>, string]>([
    ['a blank name', () => fill({ 'product-name': '  ', 'product-price': '5' }), 'اسم المنتج مطلوب'],
    [
      'no category (before no unit)',
      async () => {
        await fill({ 'product-name': 'شاي', 'product-price': '5' })
        form().category_id = null
        form().unit_id = null
      },
      'اختر التصنيف',
    ],
    [
      'no unit',
      async () => {
        await fill({ 'product-name': 'شاي', 'product-price': '5' })
        form().unit_id = null
      },
      'اختر الوحدة',
    ],
    [
      'no warehouse on the screen',
      async () => {
        await fill({ 'product-name': 'شاي' })
        pos().selected_warehouse_id = null
      },
      'اختر المستودع',
    ],
    ['no price', () => fill({ 'product-name': 'شاي' }), 'أدخل سعر البيع'],
    ['a negative price', () => fill({ 'product-name': 'شاي', 'product-price': '-1' }), 'أدخل سعر البيع'],
    ['a price that is no number', () => fill({ 'product-name': 'شاي', 'product-price': '١٢e' }), 'أدخل سعر البيع'],
    [
      'a price typed and emptied again',
      async () => {
        await fill({ 'product-name': 'شاي', 'product-price': '4', 'product-cost': '2' })
        await fill({ 'product-price': '' })
      },
      'أدخل سعر البيع',
    ],
    [
      'no session',
      async () => {
        await fill({ 'product-name': 'شاي', 'product-price': '5' })
        pos().current_domain = ''
      },
      'جلسة تسجيل الدخول غير موجودة',
    ],
  ])('refuses %s before sending anything', async (_case, arrange, text) => {
    await open_screen()
    await open_dialog()
    await arrange()
    await state().save_new_product()
    await settle()
    expect(error_line().text()).toBe(text)
    expect(posts()).toHaveLength(0)
  })

  it('sends the form as multipart parts in order, numbers as decimal text, the picture last', async () => {
    answer(created({ ...NEW_PRODUCT, image: '1-tea.png' }))
    await open_screen()
    await open_dialog()
    const picture = new File([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], 'tea.png', { type: 'image/png' })
    await choose_image(picture)
    await fill({
      'product-name': ' شاي أخضر ',
      'product-code': ' 6281000 ',
      'product-price': '12.5',
      'product-cost': '0.1',
      'product-stock': '6',
      'product-alert': '-2',
      'product-details': ' علبة ',
    })
    await field('product-category').setValue('2')
    await field('product-unit').setValue('5')
    await save()

    expect(posted()).toHaveLength(1)
    expect(posted()[0].headers).toContainEqual(['Authorization', 'Bearer pos-token'])
    expect(sent_parts()).toEqual([
      ['name', 'شاي أخضر'],
      ['code', '6281000'],
      ['category_id', '2'],
      ['unit_id', '5'],
      ['warehouse_id', '1'],
      ['price', '12.5'],
      ['cost', '0.1'],
      ['stock', '6'],
      ['alert_quantity', '-2'],
      ['product_details', 'علبة'],
      ['image', { name: 'tea.png', type: 'image/png', size: 7 }],
    ])
  })

  it('reads numbers typed on an Arabic or a Persian keyboard as the digits they show', async () => {
    answer(created(NEW_PRODUCT))
    await open_screen()
    await open_dialog()
    const typed = { 'product-price': '١٢٫٥', 'product-cost': '۰٫۱', 'product-stock': '٦', 'product-alert': '-٢' }
    await fill({ 'product-name': 'شاي', ...typed })
    expect(Object.keys(typed).map(value_of)).toEqual(Object.values(typed))
    expect([form().price, form().cost, form().stock, form().alert_quantity]).toEqual([12.5, 0.1, 6, -2])
    await save()
    expect(sent_parts().filter(([name]) => ['price', 'cost', 'stock', 'alert_quantity'].includes(name as string))).toEqual([
      ['price', '12.5'],
      ['cost', '0.1'],
      ['stock', '6'],
      ['alert_quantity', '-2'],
    ])
  })

  it('leaves out an empty code, description and picture, and sends emptied number fields as 0', async () => {
    answer(created(NEW_PRODUCT))
    await open_screen()
    await open_dialog()
    await fill({ 'product-name': 'شاي', 'product-code': '  ', 'product-price': '0', 'product-cost': '3', 'product-stock': '4' })
    await fill({ 'product-cost': '', 'product-stock': '' })
    expect([form().price, form().cost, form().stock, form().alert_quantity]).toEqual([0, null, null, null])
    await save()
    expect(sent_parts()).toEqual([
      ['name', 'شاي'],
      ['category_id', '1'],
      ['unit_id', '3'],
      ['warehouse_id', '1'],
      ['price', '0'],
      ['cost', '0'],
      ['stock', '0'],
      ['alert_quantity', '0'],
    ])
  })

  it('adds the product to the list and the cache, shows its category and the toast, and closes', async () => {
    answer(created(NEW_PRODUCT))
    await open_screen()
    await open_dialog()
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await save()

    expect(dialog().exists()).toBe(false)
    expect(pos().product_list.map((p) => p.id)).toEqual([...LISTED_IDS, 77])
    expect(cached_product_ids()).toEqual([...LISTED_IDS, 77])
    expect(pos().category_filter).toBe(2)
    expect(wrapper().get('.chip.active').text()).toBe('مخبوزات')
    expect(wrapper().findAll('.product-card .card-name').map((n) => n.text())).toEqual(['خبز بر', 'شاي أخضر'])
    expect(wrapper().get('.success-toast').text()).toBe('تم إضافة المنتج شاي أخضر')
    expect(console.info).toHaveBeenCalledWith('Product created:', expect.objectContaining({ id: 77 }))
  })

  it('replaces a listed product with the same id; one of another warehouse is listed but not shown', async () => {
    answer(created({ id: '11', name: 'قهوة مختصة', category_id: 1, warehouses: [{ warehouse_id: 2, qty: 3 }] }))
    await open_screen()
    await open_dialog()
    await fill({ 'product-name': 'قهوة مختصة', 'product-price': '20' })
    await save()
    expect(pos().product_list.map((p) => p.id)).toEqual(['11', 12, 13, 14, 15, 16])
    expect(pos().product_list[0].name).toBe('قهوة مختصة')
    expect(pos().category_filter).toBe(1)
    expect(wrapper().findAll('.product-card .card-name').map((n) => n.text())).toEqual(['Green Tea'])
  })

  it('an answer without its category shows the product under the category it was sent with', async () => {
    const { category_id: _dropped, ...without_category } = NEW_PRODUCT
    void _dropped
    answer(created(without_category))
    await open_screen()
    await open_dialog()
    await field('product-category').setValue('2')
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await save()
    expect(pos().category_filter).toBe(2)
  })

  it.each<[string, Outcome, string]>([
    ['a refusal with its message', { status: 422, answer: { success: false, message: 'الكود مستخدم مسبقاً' } }, 'الكود مستخدم مسبقاً'],
    ['a 200 that refuses', { answer: { success: false } }, 'تعذر إضافة المنتج'],
    ['a record without a numeric id', { answer: { success: true, data: { id: null, name: 'شاي' } } }, 'تعذر إضافة المنتج'],
    ['a list where the record should be', { answer: { success: true, data: [NEW_PRODUCT] } }, 'تعذر إضافة المنتج'],
    ['no data but a message', { status: 201, answer: { success: true, message: 'لم يُحفظ المنتج' } }, 'لم يُحفظ المنتج'],
    ['the network down', { network: true }, 'تعذر إضافة المنتج'],
  ])('keeps the dialog open as typed after %s, touching neither list nor cache', async (_case, outcome, text) => {
    answer(outcome)
    await open_screen()
    await open_dialog()
    await fill({ 'product-name': 'شاي', 'product-price': '5' })
    await save()
    expect(error_line().text()).toBe(text)
    expect(value_of('product-name')).toBe('شاي')
    expect(pos().product_list.map((p) => p.id)).toEqual(LISTED_IDS)
    expect(cached_product_ids()).toEqual(LISTED_IDS)
    expect(console.error).toHaveBeenCalledWith('Create product error:', expect.anything())
  })

  it('keeps the created product and closes when only the cache write fails, so nothing is created twice', async () => {
    answer(created(NEW_PRODUCT))
    await open_screen()
    failing_writes(test.ledger.raw(), 'products')
    await open_dialog()
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await save()
    expect(posted()).toHaveLength(1)
    expect(dialog().exists()).toBe(false)
    expect(pos().product_list.map((p) => p.id)).toEqual([...LISTED_IDS, 77])
    expect(pos().category_filter).toBe(2)
    expect(pos().screen_success).toBe('تم إضافة المنتج شاي أخضر')
    expect(console.error).toHaveBeenCalledWith('Products cache write error:', 'database or disk is full')
  })

  it('Enter in the code field (a barcode scanner) or any other field saves nothing', async () => {
    await open_screen()
    await open_dialog()
    await fill({ 'product-name': 'شاي', 'product-price': '5' })
    for (const id of ['product-code', 'product-name', 'product-price']) {
      for (const type of ['keydown', 'keypress', 'keyup']) await field(id).trigger(type, { key: 'Enter' })
    }
    await settle()
    expect(posts()).toHaveLength(0)
    expect(dialog().exists()).toBe(true)
  })
})

describe('the picture', () => {
  it('a file without a media type is refused at once with its own line; a picture chosen next clears it and is named', async () => {
    const shown_name = () => dialog().find('.image-name').text()
    await open_screen()
    await open_dialog()
    expect(shown_name()).toBe('لم يتم اختيار صورة')
    await choose_image(new File([new Uint8Array([1, 2])], 'scan.heic', { type: '' }))
    expect(state().product_image_file).toBeNull()
    expect(error_line().text()).toBe('نوع ملف الصورة غير معروف، اختر صورة أخرى')
    expect(value_of('product-image')).toBe('')
    expect(shown_name()).toBe('لم يتم اختيار صورة')
    const picture = new File([new Uint8Array([1])], 'tea.jpg', { type: 'image/jpeg' })
    await choose_image(picture)
    expect(state().product_image_file).toBe(picture)
    expect(shown_name()).toBe('tea.jpg')
    expect(error_line().exists()).toBe(false)
    expect(posts()).toHaveLength(0)
  })
})

describe('closing the new-product dialog', () => {
  it('×, "إلغاء" and the backdrop each close and empty it, the unit box included', async () => {
    await open_screen()
    for (const close of ['.close-button', '.cancel-button', 'backdrop']) {
      await open_dialog()
      await fill({ 'product-name': 'شاي', 'product-price': '5' })
      await choose_image(new File([new Uint8Array([1])], 'tea.png', { type: 'image/png' }))
      await dialog().get('.unit-toggle').trigger('click')
      await fill({ 'unit-name': 'علبة' })
      await (close === 'backdrop' ? dialog() : dialog().get(close)).trigger('click')
      expect(dialog().exists()).toBe(false)
      expect([form().name, form().price, state().product_image_file]).toEqual(['', null, null])
      expect([state().unit_form_visible, state().unit_form.unit_name]).toEqual([false, ''])
    }
  })

  it('refuses every way out while the save runs; Escape closes it at no time', async () => {
    const held = hold(test.office, 'POST /pos/products', created(NEW_PRODUCT))
    await open_screen()
    await open_dialog()
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await dialog().get('.save-button').trigger('click')
    await settle()
    expect(dialog().get('.save-button').text()).toBe('جاري الحفظ...')
    for (const css of ['.close-button', '.cancel-button', '.save-button']) {
      expect(dialog().get(css).attributes('disabled')).toBeDefined()
    }
    state().close_product_dialog()
    await dialog().trigger('click')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(dialog().exists()).toBe(true)
    held.release()
    await settle()
    expect(dialog().exists()).toBe(false)
    expect(posted()).toHaveLength(1)

    await open_dialog()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(dialog().exists()).toBe(true)
  })
})

describe('the new-unit box', () => {
  it('the plus button shows and hides it without emptying it', async () => {
    await open_screen()
    await open_dialog()
    const save_unit = () => dialog().get('.unit-save')
    await dialog().get('.unit-toggle').trigger('click')
    expect(save_unit().attributes('disabled')).toBeDefined()
    await fill({ 'unit-name': 'علبة' })
    expect(save_unit().attributes('disabled')).toBeDefined()
    await fill({ 'unit-code': 'BX' })
    expect(save_unit().attributes('disabled')).toBeUndefined()
    await dialog().get('.unit-toggle').trigger('click')
    expect(dialog().find('.unit-box').exists()).toBe(false)
    await dialog().get('.unit-toggle').trigger('click')
    expect([value_of('unit-name'), value_of('unit-code')]).toEqual(['علبة', 'BX'])
  })

  it.each([
    ['a blank unit name', ' ', 'BX', 'اسم الوحدة مطلوب'],
    ['a blank unit code', 'علبة', ' ', 'رمز الوحدة مطلوب'],
  ])('refuses %s before sending', async (_case, unit_name, unit_code, text) => {
    await open_screen()
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': unit_name, 'unit-code': unit_code })
    await state().save_new_unit()
    await settle()
    expect(unit_error().text()).toBe(text)
    expect(posts()).toHaveLength(0)
  })

  it('sends the trimmed unit, lists and chooses it, then hides and empties the box', async () => {
    answer({ status: 201, answer: { success: true, data: { id: 9, unit_name: 'علبة', unit_code: 'BX' } } }, 'POST /pos/units')
    await open_screen()
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': ' علبة ', 'unit-code': ' BX ' })
    await dialog().get('.unit-save').trigger('click')
    await settle()
    expect(posted('POST /pos/units').map((r) => r.body)).toEqual(['{"unit_name":"علبة","unit_code":"BX"}'])
    expect(pos().unit_list.map((u) => u.id)).toEqual(['3', 5, 6, 9])
    expect(form().unit_id).toBe(9)
    expect(value_of('product-unit')).toBe('9')
    expect(dialog().find('.unit-box').exists()).toBe(false)
    expect(state().unit_form).toEqual({ unit_name: '', unit_code: '' })
    expect(console.info).toHaveBeenCalledWith('Unit created:', { id: 9, unit_name: 'علبة', unit_code: 'BX' })
  })

  it('a unit the list already holds is chosen, not added twice', async () => {
    answer({ answer: { success: true, data: { id: 5, unit_name: 'صندوق', unit_code: 'BOX' } } }, 'POST /pos/units')
    await open_screen()
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': 'صندوق', 'unit-code': 'BOX' })
    await dialog().get('.unit-save').trigger('click')
    await settle()
    expect(pos().unit_list).toHaveLength(3)
    expect(form().unit_id).toBe(5)
  })

  it.each<[string, Outcome, string[]]>([
    [
      'a 422 with validation texts, one per line',
      {
        status: 422,
        answer: {
          success: false,
          message: 'The given data was invalid.',
          errors: { unit_name: ['الاسم طويل', 'الاسم مكرر'], unit_code: ['رمز الوحدة مستخدم مسبقاً'] },
        },
      },
      ['الاسم طويل', 'الاسم مكرر', 'رمز الوحدة مستخدم مسبقاً'],
    ],
    ['a 2xx that refuses', { answer: { success: false, message: 'غير مسموح' } }, ['غير مسموح']],
    ['an empty 2xx answer', { status: 204, answer: '' }, ['تعذر إضافة الوحدة']],
    ['a record without a numeric id', { answer: { success: true, data: { unit_name: 'علبة' } } }, ['تعذر إضافة الوحدة']],
    ['the network down', { network: true }, ['تعذر إضافة الوحدة']],
  ])('shows %s in the box and keeps it as typed', async (_case, outcome, lines) => {
    answer(outcome, 'POST /pos/units')
    await open_screen()
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': 'علبة', 'unit-code': 'PCS' })
    await dialog().get('.unit-save').trigger('click')
    await settle()
    expect(unit_error().element.textContent?.split('\n')).toEqual(lines)
    expect([value_of('unit-name'), value_of('unit-code')]).toEqual(['علبة', 'PCS'])
    expect(pos().unit_list).toHaveLength(3)
    expect(form().unit_id).toBe(3)
    expect(error_line().exists()).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Create unit error:', expect.anything())
  })

  it('a unit save still running when the dialog is closed and reopened leaves the new form alone', async () => {
    const held = hold(test.office, 'POST /pos/units', { answer: { success: true, data: { id: 9, unit_name: 'علبة', unit_code: 'BX' } } })
    await open_screen()
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': 'علبة', 'unit-code': 'BX' })
    await dialog().get('.unit-save').trigger('click')
    await settle()
    expect(dialog().get('.unit-save').text()).toBe('جاري الإضافة...')
    await dialog().get('.close-button').trigger('click')
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': 'كيس' })
    held.release()
    await settle()
    expect(form().unit_id).toBe(3)
    expect(state().unit_form_visible).toBe(true)
    expect(value_of('unit-name')).toBe('كيس')
    expect(pos().unit_list.map((u) => u.id)).toEqual(['3', 5, 6, 9])
  })
})

describe('the unit list', () => {
  it('is reloaded after a reconnect while the dialog is open, keeping the chosen unit', async () => {
    await open_screen()
    await open_dialog()
    await field('product-unit').setValue('5')
    test.office.on(
      'GET /pos/units',
      listed([
        { id: 5, unit_name: 'صندوق' },
        { id: 8, unit_code: 'KG' },
      ]),
    )
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(test.office.calls('GET /pos/units')).toHaveLength(2)
    expect(field('product-unit').findAll('option').map((o) => o.text())).toEqual(['اختر الوحدة', 'صندوق', 'KG'])
    expect(form().unit_id).toBe(5)
    expect(console.info).toHaveBeenCalledWith('Units loaded:', 2)
  })

  it.each<[string, Outcome, unknown]>([
    ['the network down', { network: true }, 'error sending request for url (/pos/units)'],
    ['a refusal', { answer: { success: false, message: 'ممنوع' } }, expect.objectContaining({ message: 'ممنوع' })],
  ])('a reload with %s keeps the list it held', async (_case, outcome, failure) => {
    await open_screen()
    test.office.on('GET /pos/units', outcome)
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(pos().unit_list).toHaveLength(3)
    expect(console.error).toHaveBeenCalledWith('Units load error:', failure)
  })
})
