// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import TenantView from '../TenantView.vue'
import { deferred, mount_screen, unmount_screen, type Screen } from './screen_fixture'

const fakes = vi.hoisted(() => ({
  resolve_tenant: vi.fn(),
  save_tenant: vi.fn(),
  open_url: vi.fn(),
}))
vi.mock('../../api', () => ({ resolve_tenant: fakes.resolve_tenant }))
vi.mock('../../store', () => ({ save_tenant: fakes.save_tenant }))
vi.mock('../../platform/opener', () => ({ open_url: fakes.open_url }))
vi.mock('../../config', () => ({ registration_page_url: 'http://127.0.0.1:8787' }))

let screen: Screen

beforeEach(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fakes.save_tenant.mockResolvedValue(undefined)
  fakes.open_url.mockResolvedValue(undefined)
  screen = await mount_screen('/tenant', TenantView)
})

afterEach(async () => {
  await unmount_screen(screen)
  vi.useRealTimers()
  vi.resetAllMocks()
  vi.restoreAllMocks()
})

async function submit(domain: string): Promise<void> {
  await screen.wrapper.get('input').setValue(domain)
  await screen.wrapper.get('button.main-button').trigger('click')
  await flushPromises()
}

const error_line = () => screen.wrapper.find('.message.error')
const success_line = () => screen.wrapper.find('.message.success')
const path = () => screen.router.currentRoute.value.path

describe('store screen', () => {
  it.each(['', '   ', '\t '])('a blank domain %j asks for one and sends nothing', async (typed) => {
    await submit(typed)
    expect(error_line().text()).toBe('يرجى إدخال دومين المتجر')
    expect(fakes.resolve_tenant).not.toHaveBeenCalled()
  })

  it('resolves the trimmed domain, stores the back office spelling and opens the login screen 500 ms later', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    fakes.resolve_tenant.mockResolvedValue({ success: true, data: { tenant_id: 7, domain: 'demo.velmora.store' } })

    await submit('  Demo.Velmora.Store  ')

    expect(fakes.resolve_tenant).toHaveBeenCalledWith('Demo.Velmora.Store')
    expect(fakes.save_tenant).toHaveBeenCalledWith('7', 'demo.velmora.store')
    expect(success_line().text()).toBe('تم التعرف على المتجر بنجاح')
    expect(error_line().exists()).toBe(false)
    // Busy clears at once: the button is usable during the wait.
    const button = screen.wrapper.get('button.main-button')
    expect(button.attributes('disabled')).toBeUndefined()
    expect(button.text()).toBe('متابعة')
    expect(console.info).toHaveBeenCalledWith('Tenant response:', expect.anything())

    await vi.advanceTimersByTimeAsync(499)
    expect(path()).toBe('/tenant')
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(path()).toBe('/login')
  })

  it('a screen left during the wait opens nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    fakes.resolve_tenant.mockResolvedValue({ success: true, data: { tenant_id: 7, domain: 'demo.velmora.store' } })
    await submit('demo.velmora.store')
    await screen.router.push('/')
    await vi.advanceTimersByTimeAsync(1000)
    expect(path()).toBe('/')
  })

  it('the Enter key released in the field submits', async () => {
    fakes.resolve_tenant.mockResolvedValue({ success: true, data: { tenant_id: '12', domain: 'shop.test' } })
    const input = screen.wrapper.get('input')
    await input.setValue('shop.test')
    await input.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(fakes.save_tenant).toHaveBeenCalledWith('12', 'shop.test')
  })

  it.each([
    ['success without a domain', { success: true, data: { tenant_id: 3 } }, 'تعذر التعرف على المتجر'],
    ['success with an empty domain', { success: true, data: { tenant_id: 3, domain: '' } }, 'تعذر التعرف على المتجر'],
    ['success without a tenant id', { success: true, data: { domain: 'a.test' } }, 'تعذر التعرف على المتجر'],
    ['success with an empty tenant id', { success: true, data: { tenant_id: '', domain: 'a.test' } }, 'تعذر التعرف على المتجر'],
    ['a refusal with its message', { success: false, message: 'المتجر غير موجود' }, 'المتجر غير موجود'],
    ['a refusal with an empty message', { success: false, message: '', data: { tenant_id: 1, domain: 'a.test' } }, 'تعذر التعرف على المتجر'],
    ['an answer without success', { data: { tenant_id: 1, domain: 'a.test' } }, 'تعذر التعرف على المتجر'],
  ])('%s shows its text and stores nothing', async (_case, answer, shown) => {
    fakes.resolve_tenant.mockResolvedValue(answer)
    await submit('a.test')
    expect(error_line().text()).toBe(shown)
    expect(success_line().exists()).toBe(false)
    expect(fakes.save_tenant).not.toHaveBeenCalled()
    expect(console.error).toHaveBeenCalledWith('Tenant resolve error:', expect.any(Error))
  })

  it.each([
    ['the client message', () => fakes.resolve_tenant.mockRejectedValue(new Error('HTTP 404')), 'HTTP 404'],
    [
      'a bare text of the HTTP service',
      () => fakes.resolve_tenant.mockRejectedValue('error sending request for url (http://127.0.0.1:8787/api/tenant/resolve)'),
      'تعذر الاتصال بالخادم',
    ],
    [
      'a bare text of the store',
      () => {
        fakes.resolve_tenant.mockResolvedValue({ success: true, data: { tenant_id: 1, domain: 'a.test' } })
        fakes.save_tenant.mockRejectedValue('database is locked')
      },
      'تعذر الاتصال بالخادم',
    ],
  ])('a failure with %s shows its message, else the fixed sentence', async (_case, arrange, shown) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    arrange()
    await submit('a.test')
    expect(error_line().text()).toBe(shown)
    expect(success_line().exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(path()).toBe('/tenant')
  })

  it('while busy the field and button refuse input and the register link stays usable', async () => {
    const pending = deferred<unknown>()
    fakes.resolve_tenant.mockReturnValue(pending.promise)
    await submit('a.test')

    const button = screen.wrapper.get('button.main-button')
    expect(button.attributes('disabled')).toBeDefined()
    expect(button.text()).toBe('جاري الاتصال...')
    expect(button.find('.spinner').exists()).toBe(true)
    expect(screen.wrapper.get('input').attributes('disabled')).toBeDefined()
    await screen.wrapper.get('button.link-button').trigger('click')
    expect(fakes.open_url).toHaveBeenCalledWith('http://127.0.0.1:8787')

    pending.reject('error sending request')
    await flushPromises()
    expect(button.attributes('disabled')).toBeUndefined()
    expect(screen.wrapper.get('input').attributes('disabled')).toBeUndefined()
  })

  it.each([
    ['a refusal', { success: false, message: 'لا' }, error_line],
    ['a success', { success: true, data: { tenant_id: 1, domain: 'a.test' } }, success_line],
  ])('the next attempt after %s clears both lines first', async (_case, answer, shown_line) => {
    // The success timer must not move the screen away before the second attempt.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    fakes.resolve_tenant.mockResolvedValueOnce(answer)
    await submit('a.test')
    expect(shown_line().exists()).toBe(true)
    const second = deferred<unknown>()
    fakes.resolve_tenant.mockReturnValueOnce(second.promise)
    await submit('b.test')
    expect(error_line().exists()).toBe(false)
    expect(success_line().exists()).toBe(false)
    second.reject('error sending request')
    await flushPromises()
  })

  it('a registration page that cannot be opened leaves only a diagnostic line', async () => {
    fakes.open_url.mockRejectedValue('no handler for http')
    await screen.wrapper.get('button.link-button').trigger('click')
    await flushPromises()
    expect(console.error).toHaveBeenCalledWith('Failed to open register page:', 'no handler for http')
    expect(error_line().exists()).toBe(false)
    expect(success_line().exists()).toBe(false)
  })
})
