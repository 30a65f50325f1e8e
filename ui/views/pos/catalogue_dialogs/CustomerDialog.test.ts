// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { open_dialogs_screen, settle, TOKEN, type DialogsScreen } from './testing/dialogs_fixture'

// The header's logo lives in the page build's public folder, which the test build does not serve.
vi.mock('../PosHeader.vue', () => ({ default: { render: () => null } }))

let screen: DialogsScreen

beforeEach(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  screen = await open_dialogs_screen()
})

afterEach(() => {
  screen.unmount()
  vi.restoreAllMocks()
})

const dialog = () => screen.wrapper.find('.customer-dialog')
const error_line = () => dialog().find('[role="alert"]')
const save_button = () => dialog().get('.save-button')
const cached_customers = () =>
  screen.ledger.raw().prepare('SELECT id, name, phone FROM customers ORDER BY id').all() as Array<Record<string, unknown>>

async function open_dialog(): Promise<void> {
  screen.pos.open_customer_dialog()
  await settle()
}

async function fill(fields: Record<string, string>): Promise<void> {
  for (const [id, text] of Object.entries(fields)) await dialog().get(`#${id}`).setValue(text)
}

async function save(): Promise<void> {
  await save_button().trigger('click')
  await settle()
}

describe('new-customer dialog', () => {
  it('opens empty over the payment dialog, with its save button off while the name is blank', async () => {
    await open_dialog()
    expect(dialog().exists()).toBe(true)
    expect(dialog().attributes('style')).toContain('z-index: 50')
    for (const id of ['customer-name', 'customer-phone', 'customer-email', 'customer-tax', 'customer-address']) {
      expect((dialog().get(`#${id}`).element as HTMLInputElement).value).toBe('')
    }
    expect(save_button().attributes('disabled')).toBeDefined()
    await fill({ 'customer-name': '   ' })
    expect(save_button().attributes('disabled')).toBeDefined()
    await fill({ 'customer-name': 'سارة' })
    expect(save_button().attributes('disabled')).toBeUndefined()
    expect(dialog().find('form').exists()).toBe(false)
  })

  it.each([
    ['a blank name', () => {}, '   ', 'اسم العميل مطلوب'],
    ['no session token', () => void (screen.pos.current_token.value = ''), 'سارة', 'جلسة تسجيل الدخول غير موجودة'],
    ['no session domain', () => void (screen.pos.current_domain.value = ''), 'سارة', 'جلسة تسجيل الدخول غير موجودة'],
  ])('refuses %s before calling the back office', async (_case, arrange, name, text) => {
    await open_dialog()
    await fill({ 'customer-name': name })
    arrange()
    await screen.dialogs.customer.save_new_customer()
    await settle()
    expect(error_line().text()).toBe(text)
    expect(screen.http.requests).toHaveLength(0)
  })

  it('sends the trimmed fields, empty ones as null, then lists, caches and selects the new customer', async () => {
    screen.http.answer(200, { success: true, message: 'تم', data: { id: 41, name: 'سارة', phone_number: '0501234567' } })
    await open_dialog()
    await fill({
      'customer-name': '  سارة ',
      'customer-phone': ' 0501234567 ',
      'customer-email': '   ',
      'customer-address': ' الرياض\n',
    })
    await save()

    const [request] = screen.http.requests
    expect(request.method).toBe('POST')
    expect(request.url).toBe('/pos/customers')
    expect(request.headers).toContainEqual(['Authorization', `Bearer ${TOKEN}`])
    expect(request.body).toBe('{"name":"سارة","phone_number":"0501234567","email":null,"tax_no":null,"address":"الرياض"}')
    expect(screen.pos.customer_list.value.map((c) => c.id)).toEqual([1, 41])
    expect(cached_customers()).toEqual([
      { id: 1, name: 'عميل نقدي', phone: null },
      { id: 41, name: 'سارة', phone: '0501234567' },
    ])
    expect(screen.pos.selected_customer_id.value).toBe(41)
    expect(dialog().exists()).toBe(false)
    expect(screen.dialogs.customer.customer_form.name).toBe('')
    expect(console.info).toHaveBeenCalledWith('Customer created and selected:', { id: 41, name: 'سارة' })
  })

  it('selects a customer the list already holds without adding it twice', async () => {
    screen.http.answer(200, { success: true, data: { id: '1', name: 'عميل نقدي' } })
    await open_dialog()
    await fill({ 'customer-name': 'عميل نقدي' })
    await save()
    expect(screen.pos.customer_list.value).toHaveLength(1)
    expect(screen.pos.selected_customer_id.value).toBe('1')
    expect(dialog().exists()).toBe(false)
  })

  it.each([
    ['a refusal with its message', (s: DialogsScreen) => s.http.answer(422, { success: false, message: 'الاسم مستخدم' }), 'الاسم مستخدم'],
    ['a 200 that refuses without a message', (s: DialogsScreen) => s.http.answer(200, { success: false }), 'تعذر إضافة العميل'],
    ['an answer whose record has no numeric id', (s: DialogsScreen) => s.http.answer(200, { success: true, data: { id: 'new', name: 'سارة' } }), 'تعذر إضافة العميل'],
    ['an answer without data', (s: DialogsScreen) => s.http.answer(200, { success: true, message: '' }), 'تعذر إضافة العميل'],
    ['the network down', (s: DialogsScreen) => s.http.fail('error sending request for url (/pos/customers)'), 'تعذر إضافة العميل'],
  ])('keeps the dialog open with the fields as typed after %s', async (_case, arrange, text) => {
    arrange(screen)
    await open_dialog()
    await fill({ 'customer-name': 'سارة', 'customer-phone': '0501234567' })
    await save()
    expect(error_line().text()).toBe(text)
    expect((dialog().get('#customer-phone').element as HTMLInputElement).value).toBe('0501234567')
    expect(screen.pos.customer_list.value.map((c) => c.id)).toEqual([1])
    expect(screen.pos.selected_customer_id.value).toBe(1)
    expect(cached_customers()).toHaveLength(1)
    expect(console.error).toHaveBeenCalledWith('Create customer error:', expect.anything())
  })

  it('keeps and selects the created customer when only the cache write fails, so nobody saves it twice', async () => {
    screen.ledger.raw().exec(`CREATE TRIGGER customers_write_fails BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`)
    screen.http.answer(200, { success: true, data: { id: 42, name: 'سارة' } })
    await open_dialog()
    await fill({ 'customer-name': 'سارة' })
    await save()
    expect(screen.http.requests).toHaveLength(1)
    expect(screen.pos.customer_list.value.map((c) => c.id)).toEqual([1, 42])
    expect(screen.pos.selected_customer_id.value).toBe(42)
    expect(dialog().exists()).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Customers cache write error:', 'disk I/O error')
  })

  describe('closing', () => {
    it('× and the backdrop hide and empty it; "إلغاء" only hides it and the next opening empties it', async () => {
      for (const close of ['.close-button', 'backdrop']) {
        await open_dialog()
        await fill({ 'customer-name': 'سارة' })
        await (close === 'backdrop' ? dialog() : dialog().get(close)).trigger('click')
        expect(dialog().exists()).toBe(false)
        expect(screen.dialogs.customer.customer_form.name).toBe('')
      }
      await open_dialog()
      await fill({ 'customer-name': 'سارة' })
      await dialog().get('.cancel-button').trigger('click')
      expect(dialog().exists()).toBe(false)
      expect(screen.dialogs.customer.customer_form.name).toBe('سارة')
      await open_dialog()
      expect((dialog().get('#customer-name').element as HTMLInputElement).value).toBe('')
    })

    it('refuses every way out while the save runs, and Escape closes it at no time', async () => {
      const held = screen.hold_next()
      screen.http.answer(200, { success: true, data: { id: 43, name: 'سارة' } })
      await open_dialog()
      await fill({ 'customer-name': 'سارة' })
      await save_button().trigger('click')
      await settle()
      expect(save_button().text()).toBe('جاري الحفظ...')
      for (const css of ['.close-button', '.cancel-button', '.save-button']) {
        expect(dialog().get(css).attributes('disabled')).toBeDefined()
      }
      screen.dialogs.customer.close_customer_dialog()
      screen.dialogs.customer.hide_customer_dialog()
      await dialog().trigger('click')
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      await settle()
      expect(dialog().exists()).toBe(true)
      held.release()
      await settle()
      expect(dialog().exists()).toBe(false)
      expect(screen.http.requests).toHaveLength(1)

      await open_dialog()
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      await settle()
      expect(dialog().exists()).toBe(true)
    })

    it('Escape over an open payment dialog closes neither', async () => {
      const close_payment = vi.fn()
      screen.pos.plug.payment_dialog({ open: async () => {}, close: close_payment })
      screen.pos.payment_dialog_open.value = true
      await open_dialog()
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      expect(close_payment).not.toHaveBeenCalled()
      expect(dialog().exists()).toBe(true)
      screen.dialogs.customer.close_customer_dialog()
      await settle()
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      expect(close_payment).toHaveBeenCalledTimes(1)
    })
  })
})
