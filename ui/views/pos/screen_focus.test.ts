// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { close_pos_test, mount_pos, open_pos_test, reset_pos_test, settle, unmount_pos, type MountedPos, type PosTest } from './testing/pos_fixture'

let test: PosTest
let mounted: MountedPos | null = null

beforeAll(async () => {
  test = await open_pos_test()
})
afterAll(() => close_pos_test(test))
beforeEach(async () => {
  await reset_pos_test(test)
  for (const level of ['info', 'log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})
afterEach(async () => {
  await unmount_pos(test, mounted)
  mounted = null
  vi.restoreAllMocks()
})

const focused = () => (document.activeElement as HTMLElement | null)?.id ?? ''

async function click(css: string): Promise<void> {
  await mounted!.wrapper.find(css).trigger('click')
  await settle()
}

function key(name: string): void {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: name, cancelable: true }))
}

// The screen with warehouse 1 chosen and one product in the cart.
async function open_with_cart(): Promise<void> {
  mounted = await mount_pos()
  await mounted.wrapper.find('#pos-warehouse').setValue('1')
  await settle()
  await click('.product-card[data-product-id="12"]')
}

describe('the keyboard focus on the sale screen', () => {
  it('a warehouse chosen from the list hands it back to the search box', async () => {
    mounted = await mount_pos()
    expect(focused()).toBe('pos-search')
    const select = mounted.wrapper.find('#pos-warehouse')
    ;(select.element as HTMLSelectElement).focus()
    await select.setValue('2')
    await settle()
    expect(mounted.screen.selected_warehouse_id).toBe(2)
    expect(focused()).toBe('pos-search')
  })

  it('the payment dialog takes it into the paid amount, and a saved sale gives it back to the search box', async () => {
    await open_with_cart()
    await click('.checkout-button')
    expect(focused()).toBe('pay-amount')
    await click('.confirm-button')
    expect(mounted!.screen.screen_success).toBe('تم حفظ البيع بنجاح')
    expect(focused()).toBe('pos-search')
  })

  it.each([
    ['"إلغاء"', () => click('.cancel-button')],
    ['×', () => click('.payment-dialog .pay-header button')],
    ['the backdrop', () => click('.payment-dialog')],
    ['Escape', async () => {
      key('Escape')
      await settle()
    }],
  ])('closing the payment dialog with %s gives it back to the search box', async (_, close) => {
    await open_with_cart()
    await click('.checkout-button')
    expect(focused()).toBe('pay-amount')
    await close()
    expect(mounted!.screen.payment_dialog_open).toBe(false)
    expect(focused()).toBe('pos-search')
  })

  it('the customer dialog takes it into its name and gives it back to the payment dialog beneath', async () => {
    await open_with_cart()
    await click('.checkout-button')
    await click('.add-customer')
    expect(focused()).toBe('customer-name')
    await click('.customer-dialog .cancel-button')
    expect(focused()).toBe('pay-amount')
  })

  it('the product dialog keeps it while F2 opens the payment dialog beneath, which takes it when the product dialog closes', async () => {
    await open_with_cart()
    await click('.add-product-button')
    expect(focused()).toBe('product-name')
    key('F2')
    await settle()
    expect(mounted!.screen.payment_dialog_open).toBe(true)
    expect(focused()).toBe('product-name')
    await click('.product-dialog .cancel-button')
    expect(focused()).toBe('pay-amount')
    await click('.payment-dialog .cancel-button')
    expect(focused()).toBe('pos-search')
  })

  it('the device settings take it into their first field and give it back on closing', async () => {
    mounted = await mount_pos()
    await click('.device-settings-button')
    expect(focused()).toBe('printer-name')
    await click('.device-settings .device-header button')
    expect(mounted.screen.device_settings_open).toBe(false)
    expect(focused()).toBe('pos-search')
  })
})
