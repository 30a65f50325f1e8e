// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import LoginView from '../LoginView.vue'
import { deferred, mount_screen, unmount_screen, type Screen } from './screen_fixture'

const fakes = vi.hoisted(() => ({
  login_user: vi.fn(),
  get_current_tenant: vi.fn(),
  save_auth_session: vi.fn(),
}))
vi.mock('../../api', () => ({ login_user: fakes.login_user }))
vi.mock('../../store', () => ({
  get_current_tenant: fakes.get_current_tenant,
  save_auth_session: fakes.save_auth_session,
}))

const TOKEN = '41|s3cr3t-bearer-token'
const STORED = { id: 1, tenant_id: '7', domain: 'demo.velmora.store', created_at: '', updated_at: '' }

function accepted(data: Record<string, unknown> = {}) {
  return {
    success: true,
    message: 'تم تسجيل الدخول',
    data: {
      token: TOKEN,
      user: { id: 5, name: 'Cashier One', email: 'cashier@demo.test' },
      tenant: { id: 9, domain: 'other.velmora.store' },
      ...data,
    },
  }
}

let screen: Screen

async function open(tenant: unknown = STORED): Promise<void> {
  if (tenant instanceof Error || typeof tenant === 'string') fakes.get_current_tenant.mockRejectedValue(tenant)
  else fakes.get_current_tenant.mockResolvedValue(tenant)
  screen = await mount_screen('/login', LoginView)
}

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fakes.save_auth_session.mockResolvedValue(undefined)
})

afterEach(async () => {
  await unmount_screen(screen)
  vi.resetAllMocks()
  vi.restoreAllMocks()
})

async function submit(username: string, password: string): Promise<void> {
  const inputs = screen.wrapper.findAll('input')
  await inputs[0]!.setValue(username)
  await inputs[1]!.setValue(password)
  await screen.wrapper.get('form').trigger('submit')
  await flushPromises()
}

const error_line = () => screen.wrapper.find('[role="alert"]')
const path = () => screen.router.currentRoute.value.path
const subtitle = () => screen.wrapper.get('.store-line').text()

describe('login screen', () => {
  it('shows the stored store and focuses the user field', async () => {
    await open()
    expect(subtitle()).toBe('demo.velmora.store')
    expect(document.activeElement).toBe(screen.wrapper.findAll('input')[0]!.element)
  })

  it.each([
    ['no stored store', null, []],
    ['an unreadable database', 'database disk image is malformed', ['Failed to load local tenant:', 'database disk image is malformed']],
  ])('with %s the subtitle reads VELMORA POS', async (_case, tenant, logged) => {
    await open(tenant)
    expect(subtitle()).toBe('VELMORA POS')
    expect(error_line().exists()).toBe(false)
    if (logged.length > 0) expect(console.error).toHaveBeenCalledWith(...logged)
  })

  it.each([
    ['a blank user name comes first', '   ', '', 'يرجى إدخال اسم المستخدم أو البريد الإلكتروني'],
    ['then an empty password', 'cashier', '', 'يرجى إدخال كلمة المرور'],
  ])('%s', async (_case, username, password, shown) => {
    await open()
    await submit(username, password)
    expect(error_line().text()).toBe(shown)
    expect(fakes.login_user).not.toHaveBeenCalled()
    expect(path()).toBe('/login')
  })

  it('without a store domain it replaces the route with the store screen and shows nothing', async () => {
    await open({ ...STORED, domain: '  ' })
    await submit('cashier', 'secret')
    expect(path()).toBe('/tenant')
    expect(fakes.login_user).not.toHaveBeenCalled()
    expect(error_line().exists()).toBe(false)
  })

  it('signs in with the trimmed name and the password as typed, stores the session of the answer and goes to /pos', async () => {
    await open()
    fakes.login_user.mockResolvedValue(accepted({ user: { id: 5, name: 'Cashier One' } }))

    await submit('  cashier  ', '  ')

    expect(fakes.login_user).toHaveBeenCalledWith('demo.velmora.store', 'cashier', '  ')
    expect(fakes.save_auth_session).toHaveBeenCalledWith({
      token: TOKEN,
      user_id: 5,
      user_name: 'Cashier One',
      user_email: null,
      tenant_id: '9',
      domain: 'other.velmora.store',
    })
    expect(path()).toBe('/pos')
    expect(console.info).toHaveBeenCalledWith('AUTH SESSION SAVED TO SQLITE')
  })

  it('logs the answer without its token and never shows it', async () => {
    await open()
    fakes.login_user.mockResolvedValueOnce(accepted())
    await submit('cashier', 'secret')
    expect(console.info).toHaveBeenCalledWith('Login response:', {
      success: true,
      message: 'تم تسجيل الدخول',
      data: {
        user: { id: 5, name: 'Cashier One', email: 'cashier@demo.test' },
        tenant: { id: 9, domain: 'other.velmora.store' },
      },
    })

    fakes.login_user.mockResolvedValueOnce(accepted({ user: undefined }))
    await screen.router.push('/login')
    await flushPromises()
    await submit('cashier', 'secret')
    const logged = [vi.mocked(console.info), vi.mocked(console.error)].flatMap((spy) => spy.mock.calls)
    expect(JSON.stringify(logged)).not.toContain(TOKEN)
    expect(screen.wrapper.html()).not.toContain(TOKEN)
  })

  it.each([
    ['a refusal with its message', { success: false, message: 'كلمة المرور غير صحيحة' }, 'كلمة المرور غير صحيحة'],
    ['a refusal without a message', { success: false, message: '' }, 'فشل تسجيل الدخول'],
    ['success without a token', { success: true, data: { user: { id: 1, name: 'a' }, tenant: { id: 1, domain: 'a' } } }, 'فشل تسجيل الدخول'],
    ['a token without success', { data: accepted().data }, 'فشل تسجيل الدخول'],
    ['no user', accepted({ user: undefined }), 'بيانات المستخدم غير موجودة'],
    ['no tenant', accepted({ tenant: null }), 'بيانات المتجر غير موجودة'],
    ['a tenant without a domain', accepted({ tenant: { id: 9 } }), 'بيانات المتجر غير موجودة'],
    ['a tenant whose id is an empty text', accepted({ tenant: { id: '', domain: 'a.test' } }), 'بيانات المتجر غير موجودة'],
  ])('%s shows its text and stores no session', async (_case, answer, shown) => {
    await open()
    fakes.login_user.mockResolvedValue(answer)
    await submit('cashier', 'secret')
    expect(error_line().text()).toBe(shown)
    expect(fakes.save_auth_session).not.toHaveBeenCalled()
    expect(path()).toBe('/login')
    expect(console.error).toHaveBeenCalledWith('Login error:', expect.any(Error))
  })

  it.each([
    ['a client message', () => fakes.login_user.mockRejectedValue(new Error('HTTP 500')), 'HTTP 500'],
    ['a bare text of the HTTP service', () => fakes.login_user.mockRejectedValue('error sending request for url (x)'), 'بيانات تسجيل الدخول غير صحيحة'],
    [
      'a bare text of the store',
      () => {
        fakes.login_user.mockResolvedValue(accepted())
        fakes.save_auth_session.mockRejectedValue('NOT NULL constraint failed: auth_session.user_id')
      },
      'بيانات تسجيل الدخول غير صحيحة',
    ],
  ])('a failure with %s shows its message, else the fixed sentence', async (_case, arrange, shown) => {
    await open()
    arrange()
    await submit('cashier', 'secret')
    expect(error_line().text()).toBe(shown)
    expect(path()).toBe('/login')
  })

  it('while busy the fields and both buttons refuse input, and a failure frees them', async () => {
    await open()
    const pending = deferred<unknown>()
    fakes.login_user.mockReturnValue(pending.promise)
    await submit('cashier', 'secret')

    const submit_button = screen.wrapper.get('button[type="submit"]')
    expect(submit_button.text()).toBe('جاري تسجيل الدخول...')
    expect(submit_button.find('.spinner').exists()).toBe(true)
    const controls = [...screen.wrapper.findAll('input'), submit_button, screen.wrapper.get('button.change-store')]
    for (const control of controls) expect(control.attributes('disabled')).toBeDefined()

    pending.reject('error sending request')
    await flushPromises()
    for (const control of controls) expect(control.attributes('disabled')).toBeUndefined()
    expect(submit_button.text()).toBe('دخول')
  })

  it('the change-store button opens the store screen and touches nothing stored', async () => {
    await open()
    await screen.wrapper.get('button.change-store').trigger('click')
    await flushPromises()
    expect(path()).toBe('/tenant')
    expect(fakes.save_auth_session).not.toHaveBeenCalled()
  })
})
