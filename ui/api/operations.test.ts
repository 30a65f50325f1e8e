import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { set_http_driver, type HttpRequest } from '../platform/http'
import { shortest_decimal } from '../values/decimal'
import { recording_http, type RecordingHttp } from './testing/recording_http'
import {
  check_gift_card,
  create_customer,
  create_product,
  create_sale,
  create_unit,
  fetch_categories,
  fetch_customer_balance,
  fetch_customers,
  fetch_products,
  fetch_sale_receipt,
  fetch_units,
  fetch_warehouses,
  login_user,
  resolve_tenant,
} from './index'

vi.mock('../config', () => ({ backend_base_url: 'https://backoffice.example/api', registration_page_url: '' }))

const BASE = 'https://backoffice.example/api'
const TOKEN = 'tok-7f3a9c'
const DOMAIN = 'demo.velmora.test'
const AUTH: Array<[string, string]> = [
  ['Authorization', `Bearer ${TOKEN}`],
  ['X-Tenant-Domain', DOMAIN],
]
const ACCEPT: [string, string] = ['Accept', 'application/json']
const JSON_TYPE: [string, string] = ['Content-Type', 'application/json']

let http: RecordingHttp
let info: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  http = recording_http()
  set_http_driver(http.driver)
  info = vi.spyOn(console, 'info').mockImplementation(() => {})
})

afterEach(() => {
  set_http_driver(null)
  vi.restoreAllMocks()
})

function sorted(headers: HttpRequest['headers']): Array<[string, string]> {
  return [...(headers ?? [])].sort((a, b) => a[0].localeCompare(b[0]))
}

function logged_text(): string {
  return JSON.stringify(info.mock.calls)
}

const sale = { warehouse_id: 2, customer_id: 5, product_id: [7], qty: [1], local_sale_id: 'a-b' }

describe('requests', () => {
  const cases: Array<{
    name: string
    run: () => Promise<unknown>
    method: string
    path: string
    headers: Array<[string, string]>
    body?: string
  }> = [
    {
      name: 'resolve_tenant trims the domain',
      run: () => resolve_tenant('  Demo.Velmora.Test \n'),
      method: 'POST',
      path: '/tenant/resolve',
      headers: [ACCEPT, JSON_TYPE],
      body: '{"domain":"Demo.Velmora.Test"}',
    },
    {
      name: 'login_user trims domain and user name, never the password',
      run: () => login_user(' demo.velmora.test ', ' cashier ', '  pa ss  '),
      method: 'POST',
      path: '/login',
      headers: [ACCEPT, JSON_TYPE],
      body: '{"domain":"demo.velmora.test","username":"cashier","password":"  pa ss  "}',
    },
    { name: 'fetch_products', run: () => fetch_products(TOKEN, DOMAIN), method: 'GET', path: '/pos/products', headers: [ACCEPT, ...AUTH] },
    { name: 'fetch_warehouses', run: () => fetch_warehouses(TOKEN, DOMAIN), method: 'GET', path: '/pos/warehouses', headers: [ACCEPT, ...AUTH] },
    { name: 'fetch_categories', run: () => fetch_categories(TOKEN, DOMAIN), method: 'GET', path: '/pos/categories', headers: [ACCEPT, ...AUTH] },
    { name: 'fetch_units', run: () => fetch_units(TOKEN, DOMAIN), method: 'GET', path: '/pos/units', headers: [ACCEPT, ...AUTH] },
    { name: 'fetch_customers', run: () => fetch_customers(TOKEN, DOMAIN), method: 'GET', path: '/pos/customers', headers: [ACCEPT, ...AUTH] },
    {
      name: 'fetch_customer_balance',
      run: () => fetch_customer_balance(TOKEN, DOMAIN, 42),
      method: 'GET',
      path: '/pos/customers/42/balance',
      headers: [ACCEPT, ...AUTH],
    },
    {
      name: 'fetch_sale_receipt',
      run: () => fetch_sale_receipt(TOKEN, DOMAIN, 1001),
      method: 'GET',
      path: '/pos/sales/1001/receipt',
      headers: [ACCEPT, ...AUTH],
    },
    {
      name: 'create_unit sends the two fields in order',
      run: () => create_unit(TOKEN, DOMAIN, { unit_code: 'PCS', unit_name: 'حبة' }),
      method: 'POST',
      path: '/pos/units',
      headers: [ACCEPT, JSON_TYPE, ...AUTH],
      body: '{"unit_name":"حبة","unit_code":"PCS"}',
    },
    {
      name: 'create_sale posts the payload as handed in',
      run: () => create_sale(TOKEN, DOMAIN, sale),
      method: 'POST',
      path: '/pos/sales',
      headers: [ACCEPT, JSON_TYPE, ...AUTH],
      body: JSON.stringify(sale),
    },
    {
      name: 'create_customer sends the five fields in order, null kept',
      run: () =>
        create_customer(TOKEN, DOMAIN, { address: null, tax_no: null, email: 'a@b.c', phone_number: '0500', name: 'سارة' }),
      method: 'POST',
      path: '/pos/customers',
      headers: [ACCEPT, JSON_TYPE, ...AUTH],
      body: '{"name":"سارة","phone_number":"0500","email":"a@b.c","tax_no":null,"address":null}',
    },
    {
      name: 'check_gift_card sends the number unchanged',
      run: () => check_gift_card(TOKEN, DOMAIN, ' 0042 '),
      method: 'POST',
      path: '/pos/gift-cards/check',
      headers: [ACCEPT, JSON_TYPE, ...AUTH],
      body: '{"card_no":" 0042 "}',
    },
  ]

  it.each(cases)('$name', async (c) => {
    http.answer(200, { success: true, data: { id: 1 } })
    await c.run()
    expect(http.requests).toHaveLength(1)
    const [request] = http.requests
    expect(request.method).toBe(c.method)
    expect(request.url).toBe(BASE + c.path)
    expect(sorted(request.headers)).toEqual(sorted(c.headers))
    expect(request.body).toBe(c.body)
  })

  it('escapes an id that is not a number so it stays one path segment', async () => {
    http.answer(200, { success: true, data: {} })
    await fetch_sale_receipt(TOKEN, DOMAIN, '1/../../login?x')
    expect(http.requests[0].url).toBe(`${BASE}/pos/sales/1%2F..%2F..%2Flogin%3Fx/receipt`)
  })

  it('returns the whole envelope', async () => {
    const answer = { success: true, message: '', data: [{ id: 3, name: 'المستودع الرئيسي' }], extra: 1 }
    http.answer(200, answer)
    expect(await fetch_warehouses(TOKEN, DOMAIN)).toEqual(answer)
  })
})

describe('create_product form', () => {
  async function encoded(form: FormData): Promise<{ type: string; text: string }> {
    const response = new Response(form)
    return { type: response.headers.get('content-type') ?? '', text: await response.text() }
  }

  it('sends only the always-sent parts, zeros for missing numbers', async () => {
    http.answer(200, { success: true, data: { id: 9 } })
    await create_product(TOKEN, DOMAIN, {
      name: 'قهوة',
      code: '',
      category_id: 3,
      unit_id: 1,
      warehouse_id: 2,
      price: 12.5,
      cost: null,
      stock: 0,
      product_details: '',
      image: null,
    })
    const [request] = http.requests
    expect(request.method).toBe('POST')
    expect(request.url).toBe(`${BASE}/pos/products`)
    // The form encoder sets the content type with its boundary; the call sets none.
    expect(sorted(request.headers)).toEqual(sorted([ACCEPT, ...AUTH]))
    expect(request.body).toBeInstanceOf(FormData)
    expect([...(request.body as FormData).entries()]).toEqual([
      ['name', 'قهوة'],
      ['category_id', '3'],
      ['unit_id', '1'],
      ['warehouse_id', '2'],
      ['price', '12.5'],
      ['cost', '0'],
      ['stock', '0'],
      ['alert_quantity', '0'],
    ])
  })

  it('puts code and details in their places and the image part last', async () => {
    http.answer(200, { success: true, data: { id: 9 } })
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47])
    await create_product(TOKEN, DOMAIN, {
      name: 'شاي',
      code: '6281000',
      category_id: 4,
      unit_id: 2,
      warehouse_id: 1,
      price: 0.1,
      cost: 7,
      stock: -3,
      alert_quantity: 2.25,
      product_details: 'علبة',
      image: new File([png], 'tea.png', { type: 'image/png' }),
    })
    const form = http.requests[0].body as FormData
    expect([...form.keys()]).toEqual([
      'name',
      'code',
      'category_id',
      'unit_id',
      'warehouse_id',
      'price',
      'cost',
      'stock',
      'alert_quantity',
      'product_details',
      'image',
    ])
    expect(form.get('price')).toBe('0.1')
    expect(form.get('stock')).toBe('-3')
    expect(form.get('alert_quantity')).toBe('2.25')
    const { type, text } = await encoded(form)
    const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(type)?.[1]
    expect(boundary).toBeTruthy()
    expect(text).toContain('Content-Disposition: form-data; name="image"; filename="tea.png"\r\nContent-Type: image/png\r\n\r\n')
    expect(text.indexOf('name="product_details"')).toBeLessThan(text.indexOf('name="image"'))
    expect(text.trimEnd().endsWith(`--${boundary}--`)).toBe(true)
  })

  it('labels a file without a media type as octet-stream', async () => {
    http.answer(200, { success: true, data: { id: 9 } })
    await create_product(TOKEN, DOMAIN, {
      name: 'x',
      category_id: 1,
      unit_id: 1,
      warehouse_id: 1,
      price: 1,
      image: new File([new Uint8Array([1, 2])], 'blob.bin'),
    })
    const { text } = await encoded(http.requests[0].body as FormData)
    expect(text).toContain('filename="blob.bin"\r\nContent-Type: application/octet-stream\r\n')
  })

  it.each([
    [12, '12'],
    [0, '0'],
    [-0, '0'],
    [12.5, '12.5'],
    [0.1, '0.1'],
    [0.1 + 0.2, '0.30000000000000004'],
    [1e-7, '0.0000001'],
    [-2.5e-8, '-0.000000025'],
    [1e21, '1000000000000000000000'],
    [1.5e22, '15000000000000000000000'],
  ])('decimal text of %s is %s', (value, text) => {
    expect(shortest_decimal(value)).toBe(text)
  })
})

describe('failures', () => {
  const HTML = '<html><body><h1>502 Bad Gateway: upstream connection timeout</h1></body></html>'
  // [operation, status, body, expected text]; success-testing and not-testing operations side by side.
  const cases: Array<[string, () => Promise<unknown>, number, string | object, string]> = [
    ['resolve_tenant 404 with message', () => resolve_tenant('x'), 404, { success: false, message: 'المتجر غير موجود' }, 'المتجر غير موجود'],
    ['resolve_tenant 404 without message', () => resolve_tenant('x'), 404, { success: false }, 'HTTP 404'],
    ['login_user 401 with empty message', () => login_user('d', 'u', 'p'), 401, { success: false, message: '' }, 'HTTP 401'],
    ['create_sale 422 with message', () => create_sale(TOKEN, DOMAIN, sale), 422, { message: 'الكمية غير متوفرة' }, 'الكمية غير متوفرة'],
    ['create_sale 500 without message', () => create_sale(TOKEN, DOMAIN, sale), 500, { success: false }, 'HTTP 500'],
    ['create_sale 200 without success or message', () => create_sale(TOKEN, DOMAIN, sale), 200, { data: { id: 1 } }, 'HTTP 200'],
    ['fetch_units 200 success false with message', () => fetch_units(TOKEN, DOMAIN), 200, { success: false, message: 'لا' }, 'لا'],
    ['fetch_units 200 success false without message', () => fetch_units(TOKEN, DOMAIN), 200, { success: false }, 'تعذر تحميل الوحدات'],
    ['fetch_customers 500', () => fetch_customers(TOKEN, DOMAIN), 500, {}, 'تعذر تحميل العملاء'],
    ['create_customer success null', () => create_customer(TOKEN, DOMAIN, { name: 'a', phone_number: null, email: null, tax_no: null, address: null }), 200, { success: null }, 'تعذر إضافة العميل'],
    ['fetch_customer_balance 404', () => fetch_customer_balance(TOKEN, DOMAIN, 9), 404, {}, 'تعذر التحقق من رصيد العميل'],
    ['check_gift_card 404 with message', () => check_gift_card(TOKEN, DOMAIN, '1'), 404, { message: 'بطاقة غير صالحة' }, 'بطاقة غير صالحة'],
    ['check_gift_card 200 success "true" as text', () => check_gift_card(TOKEN, DOMAIN, '1'), 200, { success: 'true' }, 'تعذر التحقق من بطاقة الهدية'],
    ['fetch_sale_receipt 403', () => fetch_sale_receipt(TOKEN, DOMAIN, 1), 403, { success: false }, 'تعذر تحميل الإيصال'],
    ['create_product 422 without message', () => create_product(TOKEN, DOMAIN, { name: 'a', category_id: 1, unit_id: 1, warehouse_id: 1, price: 1 }), 422, { success: false }, 'تعذر إضافة المنتج'],
    ['fetch_warehouses 200 success false', () => fetch_warehouses(TOKEN, DOMAIN), 200, { success: false }, 'HTTP 200'],
    ['fetch_categories 200 not an object', () => fetch_categories(TOKEN, DOMAIN), 200, '[1,2]', 'HTTP 200'],
    ['fetch_products 500 HTML', () => fetch_products(TOKEN, DOMAIN), 500, HTML, 'JSON Parse error: Unrecognized token'],
    ['create_sale 500 HTML', () => create_sale(TOKEN, DOMAIN, sale), 500, HTML, 'JSON Parse error: Unrecognized token'],
    ['fetch_customers 204 empty', () => fetch_customers(TOKEN, DOMAIN), 204, '', 'JSON Parse error: Unexpected EOF'],
    ['login_user 200 empty', () => login_user('d', 'u', 'p'), 200, '', 'JSON Parse error: Unexpected EOF'],
  ]

  it.each(cases)('%s', async (_name, run, status, body, text) => {
    http.answer(status, body)
    const failure = await run().then(
      () => null,
      (e: unknown) => e,
    )
    expect(failure).toBeInstanceOf(Error)
    expect((failure as Error).message).toBe(text)
    // The status and whether the body was JSON travel with the text.
    const json = typeof body === 'object' || (body !== '' && !body.startsWith('<'))
    expect(failure).toMatchObject({ status, json })
  })

  it('writes no diagnostic line for an answer that is not JSON', async () => {
    http.answer(500, HTML)
    await expect(create_sale(TOKEN, DOMAIN, sale)).rejects.toThrow()
    expect(info).not.toHaveBeenCalled()
  })

  it('logs a refused answer before failing', async () => {
    http.answer(200, { success: false, message: 'لا' })
    await expect(create_sale(TOKEN, DOMAIN, sale)).rejects.toThrow('لا')
    expect(info).toHaveBeenCalledWith('Create sale response:', { success: false, message: 'لا' })
  })

  it('returns a refusal to the operations that leave success to their caller', async () => {
    const refusal = { success: false, message: 'تم إيقاف المتجر' }
    http.answer(200, refusal).answer(200, refusal).answer(200, refusal).answer(200, refusal)
    expect(await fetch_products(TOKEN, DOMAIN)).toEqual(refusal)
    expect(await resolve_tenant('x')).toEqual(refusal)
    expect(await login_user('d', 'u', 'p')).toEqual(refusal)
    expect(await create_product(TOKEN, DOMAIN, { name: 'a', category_id: 1, unit_id: 1, warehouse_id: 1, price: 1 })).toEqual(refusal)
  })

  it('passes the service failure on as the same bare text', async () => {
    const text = `error sending request for url (${BASE}/pos/sales)`
    const runs = [
      () => create_sale(TOKEN, DOMAIN, sale),
      () => fetch_products(TOKEN, DOMAIN),
      () => create_unit(TOKEN, DOMAIN, { unit_name: 'a', unit_code: 'b' }),
      () => resolve_tenant('x'),
    ]
    for (const run of runs) {
      http.fail(text)
      await expect(run()).rejects.toBe(text)
    }
    expect(info).not.toHaveBeenCalled()
  })
})

describe('create_unit answers', () => {
  const cases: Array<[string, number, string, string | null]> = [
    [
      '422 errors joined field by field',
      422,
      JSON.stringify({ errors: { unit_name: ['الاسم مطلوب', 'الاسم قصير'], unit_code: ['الرمز مستخدم'] }, message: 'بيانات غير صالحة' }),
      'الاسم مطلوب\nالاسم قصير\nالرمز مستخدم',
    ],
    ['422 empty errors, message', 422, JSON.stringify({ errors: {}, message: 'الرمز مستخدم' }), 'الرمز مستخدم'],
    ['422 neither', 422, JSON.stringify({ success: false }), 'تعذر إضافة الوحدة (422)'],
    ['422 empty message', 422, JSON.stringify({ errors: { unit_code: [] }, message: '' }), 'تعذر إضافة الوحدة (422)'],
    ['500 HTML', 500, '<html>oops</html>', 'استجابة غير صالحة من السيرفر (500)'],
    ['200 HTML', 200, '<html>oops</html>', 'استجابة غير صالحة من السيرفر (200)'],
    ['500 empty body', 500, '', 'تعذر إضافة الوحدة (500)'],
  ]

  it.each(cases)('%s', async (_name, status, body, text) => {
    http.answer(status, body)
    const failure = await create_unit(TOKEN, DOMAIN, { unit_name: 'a', unit_code: 'b' }).catch((e: unknown) => e)
    expect(failure).toBeInstanceOf(Error)
    // The status and whether the body was JSON travel with the text.
    expect(failure).toMatchObject({ message: text, status, json: body !== '' && !body.startsWith('<') })
    expect(info).toHaveBeenCalledWith('CREATE UNIT RESPONSE:', status, body)
  })

  it('returns a 2xx answer without testing success; 204 gives an empty object', async () => {
    http.answer(200, { success: false, message: 'x' }).answer(204, '')
    expect(await create_unit(TOKEN, DOMAIN, { unit_name: 'a', unit_code: 'b' })).toEqual({ success: false, message: 'x' })
    expect(await create_unit(TOKEN, DOMAIN, { unit_name: 'a', unit_code: 'b' })).toEqual({})
  })
})

describe('diagnostic lines', () => {
  it('leaves the token out of the login line and keeps the rest', async () => {
    const answer = {
      success: true,
      data: { token: TOKEN, user: { id: 1, name: 'كاشير' }, tenant: { id: 't-1', domain: DOMAIN } },
    }
    http.answer(200, answer)
    expect(await login_user(DOMAIN, 'cashier', 'pw')).toEqual(answer)
    expect(info).toHaveBeenCalledTimes(1)
    expect(info).toHaveBeenCalledWith('Login response:', {
      success: true,
      data: { user: { id: 1, name: 'كاشير' }, tenant: { id: 't-1', domain: DOMAIN } },
    })
  })

  it('never writes the bearer token in any line', async () => {
    const runs = [
      () => fetch_products(TOKEN, DOMAIN),
      () => fetch_warehouses(TOKEN, DOMAIN),
      () => fetch_categories(TOKEN, DOMAIN),
      () => fetch_units(TOKEN, DOMAIN),
      () => fetch_customers(TOKEN, DOMAIN),
      () => create_sale(TOKEN, DOMAIN, sale),
      () => check_gift_card(TOKEN, DOMAIN, '1'),
      () => fetch_sale_receipt(TOKEN, DOMAIN, 1),
      () => create_unit(TOKEN, DOMAIN, { unit_name: 'a', unit_code: 'b' }),
    ]
    for (const run of runs) {
      http.answer(200, { success: true, data: [] })
      await run()
    }
    http.answer(401, { success: false, message: 'Unauthenticated.', data: { token: TOKEN } })
    await expect(login_user(DOMAIN, 'u', 'p')).rejects.toThrow('Unauthenticated.')
    expect(info.mock.calls.length).toBe(runs.length + 1)
    expect(logged_text()).not.toContain(TOKEN)
  })
})
