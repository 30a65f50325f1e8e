// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { demo_catalogue, open_dialogs_screen, settle, type Catalogue, type DialogsScreen } from './testing/dialogs_fixture'

// The header's logo lives in the page build's public folder, which the test build does not serve.
vi.mock('../PosHeader.vue', () => ({ default: { render: () => null } }))

let screen: DialogsScreen | undefined

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  screen?.unmount()
  screen = undefined
  vi.restoreAllMocks()
})

async function open_screen(change: (catalogue: Catalogue) => void = () => {}): Promise<DialogsScreen> {
  const catalogue = demo_catalogue()
  change(catalogue)
  screen = await open_dialogs_screen(catalogue)
  return screen
}

function the_screen(): DialogsScreen {
  if (!screen) throw new Error('no screen')
  return screen
}

const dialog = () => the_screen().wrapper.find('.product-dialog')
const field = (id: string) => dialog().get(`#${id}`)
const value_of = (id: string) => (field(id).element as HTMLInputElement).value
const error_line = () => dialog().find('.dialog-body > [role="alert"]')
const unit_error = () => dialog().find('.unit-error')
const form = () => the_screen().dialogs.product.product_form

async function open_dialog(): Promise<void> {
  await the_screen().wrapper.get('.add-product-button').trigger('click')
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
  const body = the_screen().http.requests[0].body as FormData
  return [...body.entries()].map(([name, value]) => [
    name,
    typeof value === 'string' ? value : { name: value.name, type: value.type, size: value.size },
  ])
}

const cached_product_ids = () =>
  (the_screen().ledger.raw().prepare('SELECT id FROM products ORDER BY id').all() as Array<{ id: number }>).map((r) => r.id)

function created(data: Record<string, unknown>) {
  return { success: true, message: 'تم', data }
}

const NEW_PRODUCT = {
  id: 77,
  name: 'شاي أخضر',
  code: '20000077',
  price: 12.5,
  category_id: 4,
  warehouses: [{ warehouse_id: 1, qty: 6 }],
}

describe('opening the new-product dialog', () => {
  it('starts with the first category and unit of the whole lists chosen and the name focused', async () => {
    await open_screen()
    await open_dialog()
    expect(dialog().attributes('style')).toContain('z-index: 50')
    expect(form().category_id).toBe(7)
    expect(form().unit_id).toBe(3)
    expect(value_of('product-category')).toBe('7')
    expect(value_of('product-unit')).toBe('3')
    // No product of the warehouse is in the first category, so it has no chip.
    expect(the_screen().wrapper.find('.chip[data-category-id="7"]').exists()).toBe(false)
    const units = field('product-unit').findAll('option').map((o) => [o.text(), o.attributes('disabled') !== undefined])
    expect(units).toEqual([
      ['اختر الوحدة', true],
      ['حبة', false],
      ['BOX', false],
      ['كرتون', false],
    ])
    expect(document.activeElement).toBe(field('product-name').element)
    expect(dialog().find('form').exists()).toBe(false)
  })

  it('without a warehouse the button is off and the screen says so', async () => {
    await open_screen((c) => c.warehouses.push({ id: 2, name: 'الفرع' }))
    expect(the_screen().wrapper.get('.add-product-button').attributes('disabled')).toBeDefined()
    the_screen().pos.open_product_dialog()
    await settle()
    expect(dialog().exists()).toBe(false)
    expect(the_screen().pos.screen_error.value).toBe('اختر المستودع أولاً')
  })

  it('offline from the start there are no units: the dialog opens without one and saving stops there', async () => {
    await open_screen((c) => (c.units = { failure: 'error sending request for url (/pos/units)' }))
    expect(console.error).toHaveBeenCalledWith('Units load error:', 'error sending request for url (/pos/units)')
    await open_dialog()
    expect(form().unit_id).toBeNull()
    await fill({ 'product-name': 'شاي', 'product-price': '5' })
    await save()
    expect(error_line().text()).toBe('اختر الوحدة')
    expect(the_screen().http.requests).toHaveLength(0)
  })
})

describe('saving a new product', () => {
  it.each([
    ['a blank name', async () => fill({ 'product-name': '  ', 'product-price': '5' }), 'اسم المنتج مطلوب'],
    [
      'no category',
      async () => {
        await fill({ 'product-name': 'شاي', 'product-price': '5' })
        form().category_id = null
      },
      'اختر التصنيف',
    ],
    [
      'no unit',
      async () => {
        await fill({ 'product-name': 'شاي', 'product-price': '5' })
        form().unit_id = null
        form().category_id = null
      },
      'اختر التصنيف',
    ],
    [
      'no unit but a category',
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
        the_screen().pos.selected_warehouse_id.value = null
      },
      'اختر المستودع',
    ],
    ['no price', async () => fill({ 'product-name': 'شاي' }), 'أدخل سعر البيع'],
    ['a negative price', async () => fill({ 'product-name': 'شاي', 'product-price': '-1' }), 'أدخل سعر البيع'],
    ['a price typed and emptied again', async () => fill({ 'product-name': 'شاي', 'product-price': '4', 'product-cost': '2' }).then(() => fill({ 'product-price': '' })), 'أدخل سعر البيع'],
    [
      'no session',
      async () => {
        await fill({ 'product-name': 'شاي', 'product-price': '5' })
        the_screen().pos.current_domain.value = ''
      },
      'جلسة تسجيل الدخول غير موجودة',
    ],
  ])('refuses %s before sending anything', async (_case, arrange, text) => {
    await open_screen()
    await open_dialog()
    await arrange()
    await the_screen().dialogs.product.save_new_product()
    await settle()
    expect(error_line().text()).toBe(text)
    expect(the_screen().http.requests).toHaveLength(0)
  })

  it('sends the form as multipart parts in order, numbers as decimal text, the picture last', async () => {
    await open_screen()
    the_screen().http.answer(200, created({ ...NEW_PRODUCT, image: '1-tea.png' }))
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
    await field('product-category').setValue('4')
    await field('product-unit').setValue('5')
    await save()

    const [request] = the_screen().http.requests
    expect([request.method, request.url]).toEqual(['POST', '/pos/products'])
    expect(sent_parts()).toEqual([
      ['name', 'شاي أخضر'],
      ['code', '6281000'],
      ['category_id', '4'],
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

  it('leaves out an empty code, description and picture, and sends emptied number fields as 0', async () => {
    await open_screen()
    the_screen().http.answer(200, created(NEW_PRODUCT))
    await open_dialog()
    await fill({ 'product-name': 'شاي', 'product-code': '  ', 'product-price': '0', 'product-cost': '3', 'product-stock': '4' })
    await fill({ 'product-cost': '', 'product-stock': '' })
    expect([form().cost, form().stock, form().alert_quantity]).toEqual([null, null, null])
    await save()
    expect(sent_parts()).toEqual([
      ['name', 'شاي'],
      ['category_id', '7'],
      ['unit_id', '3'],
      ['warehouse_id', '1'],
      ['price', '0'],
      ['cost', '0'],
      ['stock', '0'],
      ['alert_quantity', '0'],
    ])
  })

  it('adds the product to the list and the cache, shows its category and the toast, and closes', async () => {
    await open_screen()
    the_screen().http.answer(200, created(NEW_PRODUCT))
    await open_dialog()
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await save()

    expect(dialog().exists()).toBe(false)
    expect(the_screen().pos.product_list.value.map((p) => p.id)).toEqual([10, 77])
    expect(cached_product_ids()).toEqual([10, 77])
    expect(the_screen().pos.category_filter.value).toBe(4)
    expect(the_screen().wrapper.get('.chip.active').text()).toBe('مشروبات')
    expect(the_screen().wrapper.findAll('.product-card .card-name').map((n) => n.text())).toEqual(['قهوة', 'شاي أخضر'])
    expect(the_screen().wrapper.get('.success-toast').text()).toBe('تم إضافة المنتج شاي أخضر')
    expect(console.info).toHaveBeenCalledWith('Product created:', expect.objectContaining({ id: 77 }))
  })

  it('replaces a listed product with the same id, and a product of another warehouse is listed but not shown', async () => {
    await open_screen()
    the_screen().http.answer(200, created({ id: '10', name: 'قهوة عربية', category_id: 4, warehouses: [{ warehouse_id: 2, qty: 3 }] }))
    await open_dialog()
    await fill({ 'product-name': 'قهوة عربية', 'product-price': '20' })
    await save()
    expect(the_screen().pos.product_list.value).toHaveLength(1)
    expect(the_screen().pos.product_list.value[0].name).toBe('قهوة عربية')
    expect(the_screen().pos.category_filter.value).toBe(4)
    expect(the_screen().wrapper.find('.product-card').exists()).toBe(false)
  })

  it('an answer without its category shows the product under the category it was sent with', async () => {
    await open_screen()
    const { category_id: _dropped, ...without_category } = NEW_PRODUCT
    void _dropped
    the_screen().http.answer(200, created(without_category))
    await open_dialog()
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await save()
    expect(the_screen().pos.category_filter.value).toBe(7)
  })

  it.each([
    ['a refusal with its message', 422, { success: false, message: 'الكود مستخدم مسبقاً' }, 'الكود مستخدم مسبقاً'],
    ['a 200 that refuses', 200, { success: false }, 'تعذر إضافة المنتج'],
    ['a record without a numeric id', 200, { success: true, data: { id: null, name: 'شاي' } }, 'تعذر إضافة المنتج'],
    ['a list where the record should be', 200, { success: true, data: [NEW_PRODUCT] }, 'تعذر إضافة المنتج'],
    ['no data', 201, { success: true, message: 'لم يُحفظ المنتج' }, 'لم يُحفظ المنتج'],
  ])('keeps the dialog open as typed after %s, touching neither list nor cache', async (_case, status, body, text) => {
    await open_screen()
    the_screen().http.answer(status, body)
    await open_dialog()
    await fill({ 'product-name': 'شاي', 'product-price': '5' })
    await save()
    expect(error_line().text()).toBe(text)
    expect(value_of('product-name')).toBe('شاي')
    expect(the_screen().pos.product_list.value.map((p) => p.id)).toEqual([10])
    expect(cached_product_ids()).toEqual([10])
    expect(console.error).toHaveBeenCalledWith('Create product error:', expect.any(Error))
  })

  it('a service failure shows the dialog’s own sentence', async () => {
    await open_screen()
    the_screen().http.fail('error sending request for url (/pos/products)')
    await open_dialog()
    await fill({ 'product-name': 'شاي', 'product-price': '5' })
    await save()
    expect(error_line().text()).toBe('تعذر إضافة المنتج')
    expect(console.error).toHaveBeenCalledWith('Create product error:', 'error sending request for url (/pos/products)')
  })

  it('keeps the created product and closes when only the cache write fails, so nothing is created twice', async () => {
    await open_screen()
    the_screen().ledger.raw().exec(`CREATE TRIGGER products_write_fails BEFORE INSERT ON products BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`)
    the_screen().http.answer(200, created(NEW_PRODUCT))
    await open_dialog()
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await save()
    expect(the_screen().http.requests).toHaveLength(1)
    expect(dialog().exists()).toBe(false)
    expect(the_screen().pos.product_list.value.map((p) => p.id)).toEqual([10, 77])
    expect(the_screen().pos.category_filter.value).toBe(4)
    expect(the_screen().pos.screen_success.value).toBe('تم إضافة المنتج شاي أخضر')
    expect(console.error).toHaveBeenCalledWith('Products cache write error:', 'database or disk is full')
  })

  it('Enter in the code field (a barcode scanner) or any field saves nothing', async () => {
    await open_screen()
    await open_dialog()
    await fill({ 'product-name': 'شاي', 'product-price': '5' })
    for (const id of ['product-code', 'product-name', 'product-price']) {
      await field(id).trigger('keydown', { key: 'Enter' })
      await field(id).trigger('keypress', { key: 'Enter' })
      await field(id).trigger('keyup', { key: 'Enter' })
    }
    await settle()
    expect(the_screen().http.requests).toHaveLength(0)
    expect(dialog().exists()).toBe(true)
  })
})

describe('the picture', () => {
  it('a file without a media type is refused at once with its own line; a picture chosen next clears it', async () => {
    await open_screen()
    await open_dialog()
    await choose_image(new File([new Uint8Array([1, 2])], 'scan.heic', { type: '' }))
    expect(the_screen().dialogs.product.product_image_file).toBeNull()
    expect(error_line().text()).toBe('نوع ملف الصورة غير معروف، اختر صورة أخرى')
    expect(value_of('product-image')).toBe('')
    const picture = new File([new Uint8Array([1])], 'tea.jpg', { type: 'image/jpeg' })
    await choose_image(picture)
    expect(the_screen().dialogs.product.product_image_file).toBe(picture)
    expect(error_line().exists()).toBe(false)
    expect(the_screen().http.requests).toHaveLength(0)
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
      const state = the_screen().dialogs.product
      expect([state.product_form.name, state.product_form.price, state.product_image_file]).toEqual(['', null, null])
      expect([state.unit_form_visible, state.unit_form.unit_name]).toEqual([false, ''])
    }
  })

  it('refuses every way out while the save runs; Escape closes it at no time', async () => {
    await open_screen()
    const held = the_screen().hold_next()
    the_screen().http.answer(200, created(NEW_PRODUCT))
    await open_dialog()
    await fill({ 'product-name': 'شاي أخضر', 'product-price': '12.5' })
    await dialog().get('.save-button').trigger('click')
    await settle()
    expect(dialog().get('.save-button').text()).toBe('جاري الحفظ...')
    for (const css of ['.close-button', '.cancel-button', '.save-button']) {
      expect(dialog().get(css).attributes('disabled')).toBeDefined()
    }
    the_screen().dialogs.product.close_product_dialog()
    await dialog().trigger('click')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(dialog().exists()).toBe(true)
    held.release()
    await settle()
    expect(dialog().exists()).toBe(false)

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
    await the_screen().dialogs.product.save_new_unit()
    await settle()
    expect(unit_error().text()).toBe(text)
    expect(the_screen().http.requests).toHaveLength(0)
  })

  it('sends the trimmed unit, lists and chooses it, then hides and empties the box', async () => {
    await open_screen()
    the_screen().http.answer(201, { success: true, data: { id: 9, unit_name: 'علبة', unit_code: 'BX' } })
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': ' علبة ', 'unit-code': ' BX ' })
    await dialog().get('.unit-save').trigger('click')
    await settle()
    const [request] = the_screen().http.requests
    expect([request.method, request.url, request.body]).toEqual(['POST', '/pos/units', '{"unit_name":"علبة","unit_code":"BX"}'])
    expect(the_screen().pos.unit_list.value.map((u) => u.id)).toEqual(['3', 5, 6, 9])
    expect(form().unit_id).toBe(9)
    expect(value_of('product-unit')).toBe('9')
    expect(dialog().find('.unit-box').exists()).toBe(false)
    expect(the_screen().dialogs.product.unit_form).toEqual({ unit_name: '', unit_code: '' })
    expect(console.info).toHaveBeenCalledWith('Unit created:', { id: 9, unit_name: 'علبة', unit_code: 'BX' })
  })

  it('a unit the list already holds is chosen, not added twice', async () => {
    await open_screen()
    the_screen().http.answer(200, { success: true, data: { id: 5, unit_name: 'صندوق', unit_code: 'BOX' } })
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': 'صندوق', 'unit-code': 'BOX' })
    await dialog().get('.unit-save').trigger('click')
    await settle()
    expect(the_screen().pos.unit_list.value).toHaveLength(3)
    expect(form().unit_id).toBe(5)
  })

  it.each([
    [
      'a 422 with validation texts, one per line',
      422,
      { success: false, message: 'The given data was invalid.', errors: { unit_name: ['الاسم طويل', 'الاسم مكرر'], unit_code: ['رمز الوحدة مستخدم مسبقاً'] } },
      ['الاسم طويل', 'الاسم مكرر', 'رمز الوحدة مستخدم مسبقاً'],
    ],
    ['a 2xx that refuses', 200, { success: false, message: 'غير مسموح' }, ['غير مسموح']],
    ['an empty 2xx answer', 204, '', ['تعذر إضافة الوحدة']],
    ['a record without a numeric id', 200, { success: true, data: { unit_name: 'علبة' } }, ['تعذر إضافة الوحدة']],
  ])('shows %s in the box and keeps it as typed', async (_case, status, body, lines) => {
    await open_screen()
    the_screen().http.answer(status, body)
    await open_dialog()
    await dialog().get('.unit-toggle').trigger('click')
    await fill({ 'unit-name': 'علبة', 'unit-code': 'PCS' })
    await dialog().get('.unit-save').trigger('click')
    await settle()
    expect(unit_error().element.textContent?.split('\n')).toEqual(lines)
    expect([value_of('unit-name'), value_of('unit-code')]).toEqual(['علبة', 'PCS'])
    expect(the_screen().pos.unit_list.value).toHaveLength(3)
    expect(form().unit_id).toBe(3)
    expect(error_line().exists()).toBe(false)
  })

  it('a unit save still running when the dialog is closed and reopened leaves the new form alone', async () => {
    await open_screen()
    const held = the_screen().hold_next()
    the_screen().http.answer(200, { success: true, data: { id: 9, unit_name: 'علبة', unit_code: 'BX' } })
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
    expect(the_screen().dialogs.product.unit_form_visible).toBe(true)
    expect(value_of('unit-name')).toBe('كيس')
    expect(the_screen().pos.unit_list.value.map((u) => u.id)).toEqual(['3', 5, 6, 9])
  })
})

describe('the unit list', () => {
  it('is reloaded after a reconnect while the dialog is open, keeping the chosen unit', async () => {
    await open_screen()
    await open_dialog()
    await field('product-unit').setValue('5')
    the_screen().catalogue.units = [
      { id: 5, unit_name: 'صندوق' },
      { id: 8, unit_code: 'KG' },
    ]
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(the_screen().requests.filter((r) => r.url === '/pos/units')).toHaveLength(2)
    expect(field('product-unit').findAll('option').map((o) => o.text())).toEqual(['اختر الوحدة', 'صندوق', 'KG'])
    expect(form().unit_id).toBe(5)
    expect(console.info).toHaveBeenCalledWith('Units loaded:', 2)
  })

  it('a failed reload keeps the list it held', async () => {
    await open_screen()
    the_screen().catalogue.units = { failure: 'error sending request for url (/pos/units)' }
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(the_screen().pos.unit_list.value).toHaveLength(3)
    expect(console.error).toHaveBeenCalledWith('Units load error:', 'error sending request for url (/pos/units)')
  })
})
