// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Outcome } from '../testing/pos_backoffice'
import { close_pos_test, open_pos_test, reset_pos_test, settle, unmount_pos, type PosTest } from '../testing/pos_fixture'
import { failing_writes, hold, mount_with_dialogs, working_writes, type DialogsMounted } from './testing/dialogs_fixture'

let test: PosTest
let mounted: DialogsMounted | null = null

beforeAll(async () => {
  test = await open_pos_test()
})
afterAll(() => close_pos_test(test))

beforeEach(async () => {
  await reset_pos_test(test)
  for (const level of ['info', 'log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  mounted = await mount_with_dialogs()
})

afterEach(async () => {
  await unmount_pos(test, mounted)
  mounted = null
  working_writes(test.ledger.raw())
  vi.restoreAllMocks()
})

const pos = () => mounted!.screen
const state = () => mounted!.dialogs.customer
const dialog = () => mounted!.wrapper.find('.customer-dialog')
const error_line = () => dialog().find('[role="alert"]')
const save_button = () => dialog().get('.save-button')
const posted = () => test.office.calls('POST /pos/customers')
const cached_customers = () =>
  test.ledger.raw().prepare('SELECT id, name, phone FROM customers ORDER BY id').all() as Array<Record<string, unknown>>

function answer(outcome: Outcome): void {
  test.office.on('POST /pos/customers', outcome)
}

async function open_dialog(): Promise<void> {
  pos().open_customer_dialog()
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
  it('opens empty above the payment dialog, its save button off while the name is blank', async () => {
    await open_dialog()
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
    ['no session token', () => void (pos().current_token = ''), 'سارة', 'جلسة تسجيل الدخول غير موجودة'],
    ['no session domain', () => void (pos().current_domain = ''), 'سارة', 'جلسة تسجيل الدخول غير موجودة'],
    // The form's own check speaks first.
    ['a blank name with no session', () => void (pos().current_token = ''), '   ', 'اسم العميل مطلوب'],
  ])('refuses %s before calling the back office', async (_case, arrange, name, text) => {
    await open_dialog()
    await fill({ 'customer-name': name })
    arrange()
    await state().save_new_customer()
    await settle()
    expect(error_line().text()).toBe(text)
    expect(posted()).toHaveLength(0)
  })

  it('sends the trimmed fields, empty ones as null, then lists, caches and selects the new customer', async () => {
    answer({ answer: { success: true, message: 'تم', data: { id: 41, name: 'سارة', phone_number: '0501234567' } } })
    await open_dialog()
    await fill({
      'customer-name': '  سارة ',
      'customer-phone': ' 0501234567 ',
      'customer-email': '   ',
      'customer-address': ' الرياض\n',
    })
    await save()

    const [request] = posted()
    expect(request.headers).toContainEqual(['Authorization', 'Bearer pos-token'])
    expect(request.body).toBe('{"name":"سارة","phone_number":"0501234567","email":null,"tax_no":null,"address":"الرياض"}')
    expect(pos().customer_list.map((c) => c.id)).toEqual([1, 2, 41])
    expect(cached_customers()).toEqual([
      { id: 1, name: 'عميل نقدي', phone: null },
      { id: 2, name: 'أحمد الشهري', phone: null },
      { id: 41, name: 'سارة', phone: '0501234567' },
    ])
    expect(pos().selected_customer_id).toBe(41)
    expect(dialog().exists()).toBe(false)
    expect(state().customer_form.name).toBe('')
    expect(console.info).toHaveBeenCalledWith('Customer created and selected:', { id: 41, name: 'سارة' })
  })

  it('selects a customer the list already holds without adding it twice', async () => {
    answer({ answer: { success: true, data: { id: '2', name: 'أحمد الشهري' } } })
    await open_dialog()
    await fill({ 'customer-name': 'أحمد الشهري' })
    await save()
    expect(pos().customer_list).toHaveLength(2)
    expect(pos().selected_customer_id).toBe('2')
    expect(dialog().exists()).toBe(false)
  })

  it.each<[string, Outcome, string]>([
    ['a refusal with its message', { status: 422, answer: { success: false, message: 'الاسم مستخدم' } }, 'الاسم مستخدم'],
    ['a 200 that refuses without a message', { answer: { success: false } }, 'تعذر إضافة العميل'],
    ['an answer whose record has no numeric id', { answer: { success: true, data: { id: 'new', name: 'سارة' } } }, 'تعذر إضافة العميل'],
    ['an answer without data', { answer: { success: true, message: '' } }, 'تعذر إضافة العميل'],
    ['the network down', { network: true }, 'تعذر إضافة العميل'],
  ])('keeps the dialog open with the fields as typed after %s', async (_case, outcome, text) => {
    answer(outcome)
    await open_dialog()
    await fill({ 'customer-name': 'سارة', 'customer-phone': '0501234567' })
    await save()
    expect(error_line().text()).toBe(text)
    expect((dialog().get('#customer-phone').element as HTMLInputElement).value).toBe('0501234567')
    expect(pos().customer_list.map((c) => c.id)).toEqual([1, 2])
    expect(pos().selected_customer_id).toBe(1)
    expect(cached_customers()).toHaveLength(2)
    expect(console.error).toHaveBeenCalledWith('Create customer error:', expect.anything())
  })

  it('keeps and selects the created customer when only the cache write fails, so nobody saves it twice', async () => {
    failing_writes(test.ledger.raw(), 'customers')
    answer({ answer: { success: true, data: { id: 42, name: 'سارة' } } })
    await open_dialog()
    await fill({ 'customer-name': 'سارة' })
    await save()
    expect(posted()).toHaveLength(1)
    expect(pos().customer_list.map((c) => c.id)).toEqual([1, 2, 42])
    expect(pos().selected_customer_id).toBe(42)
    expect(dialog().exists()).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Customers cache write error:', 'database or disk is full')
  })

  describe('closing', () => {
    it('× and the backdrop hide and empty it; "إلغاء" only hides it and the next opening empties it', async () => {
      for (const close of ['.close-button', 'backdrop']) {
        await open_dialog()
        await fill({ 'customer-name': 'سارة' })
        await (close === 'backdrop' ? dialog() : dialog().get(close)).trigger('click')
        expect(dialog().exists()).toBe(false)
        expect(state().customer_form.name).toBe('')
      }
      await open_dialog()
      await fill({ 'customer-name': 'سارة' })
      await dialog().get('.cancel-button').trigger('click')
      expect(dialog().exists()).toBe(false)
      expect(state().customer_form.name).toBe('سارة')
      await open_dialog()
      expect((dialog().get('#customer-name').element as HTMLInputElement).value).toBe('')
    })

    it('refuses every way out while the save runs, and Escape closes it at no time', async () => {
      const held = hold(test.office, 'POST /pos/customers', { answer: { success: true, data: { id: 43, name: 'سارة' } } })
      await open_dialog()
      await fill({ 'customer-name': 'سارة' })
      await save_button().trigger('click')
      await settle()
      expect(save_button().text()).toBe('جاري الحفظ...')
      for (const css of ['.close-button', '.cancel-button', '.save-button']) {
        expect(dialog().get(css).attributes('disabled')).toBeDefined()
      }
      state().close_customer_dialog()
      state().hide_customer_dialog()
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

    it('Escape over an open payment dialog closes neither', async () => {
      pos().payment_dialog_open = true
      await open_dialog()
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      expect(pos().payment_dialog_open).toBe(true)
      expect(dialog().exists()).toBe(true)
      state().close_customer_dialog()
      await settle()
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      expect(pos().payment_dialog_open).toBe(false)
    })
  })
})
