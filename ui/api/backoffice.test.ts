// The client against the real demo back office over HTTP on 127.0.0.1.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { set_http_driver } from '../platform/http'
import { find_demo_backoffice, start_demo_backoffice, type DemoBackoffice } from './testing/demo_backoffice'
import { node_http_driver } from './testing/http_node'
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
  type Product,
} from './index'

vi.mock('../config', () => ({ backend_base_url: 'https://backoffice.example/api', registration_page_url: '' }))

const BASE = 'https://backoffice.example/api'
const binary = find_demo_backoffice()
if (!binary) {
  console.warn('Skipping the demo back-office tests: build velmora-demo-backoffice or set VELMORA_DEMO_BACKOFFICE')
}

describe.skipIf(!binary)('against the demo back office', () => {
  let demo: DemoBackoffice
  let token = ''
  const domain = 'demo.velmora.test'

  beforeAll(async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    demo = await start_demo_backoffice(binary as string)
    set_http_driver(node_http_driver(BASE, `${demo.origin}/api`))
    const login = await login_user(domain, 'cashier', 'demo1234')
    token = login.data?.token ?? ''
  })

  afterAll(async () => {
    set_http_driver(null)
    vi.restoreAllMocks()
    await demo?.stop()
  })

  it('resolves the store and signs in', async () => {
    const store = await resolve_tenant('  DEMO.velmora.test ')
    expect(store).toMatchObject({ success: true, data: { tenant_id: 101, domain } })
    const login = await login_user(' Demo.Velmora.Test ', ' cashier ', 'demo1234')
    expect(login.success).toBe(true)
    expect(login.data?.token).toMatch(/^[0-9a-f]{64}$/)
    expect(login.data?.tenant).toEqual({ id: 101, domain })
    const wrong = await login_user(domain, 'cashier', ' demo1234').catch((e: unknown) => e)
    expect(wrong).toBeInstanceOf(Error)
    expect((wrong as Error).message).not.toBe('')
  })

  it('loads the lists of the signed-in store', async () => {
    const [products, warehouses, categories, units, customers] = await Promise.all([
      fetch_products(token, domain),
      fetch_warehouses(token, domain),
      fetch_categories(token, domain),
      fetch_units(token, domain),
      fetch_customers(token, domain),
    ])
    expect(warehouses.data).toHaveLength(3)
    expect(products.data?.find((p) => p.id === 2)?.price).toBe('18.50')
    expect(categories.data?.some((c) => c.is_active === 0)).toBe(true)
    expect(units.data?.map((u) => u.unit_code)).toContain('PCS')
    expect(customers.data?.find((c) => c.id === 3)?.company_name).toBe('مؤسسة الريان التجارية')
  })

  it('refuses a token with another store domain', async () => {
    await expect(fetch_warehouses(token, 'corner.velmora.test')).rejects.toThrow(Error)
  })

  it('creates a sale once per local id and fetches its receipt with the QR text', async () => {
    const payload = {
      warehouse_id: 1,
      customer_id: 2,
      product_id: [1],
      qty: [2],
      net_unit_price: [35],
      discount: [0],
      tax_rate: [0],
      tax: [0],
      subtotal: [70],
      sale_unit: ['PCS'],
      product_code: ['1001'],
      product_batch_id: [null],
      imei_number: [''],
      total_qty: 2,
      total_price: 70,
      grand_total: 70,
      paid_amount: 70,
      sale_status: 1,
      payment_status: 4,
      payment_mode: 'Cash',
      payment_note: '',
      gift_card_id: null,
      gift_card_code: null,
      local_sale_id: '3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d',
    }
    const first = await create_sale(token, domain, payload)
    const again = await create_sale(token, domain, payload)
    const id = Number((first.data as { id: number }).id)
    expect((again.data as { id: number }).id).toBe(id)

    const products = await fetch_products(token, domain)
    const coffee = products.data?.find((p: Product) => p.id === 1)
    expect(coffee?.warehouses?.find((w) => w.warehouse_id === 1)?.qty).toBe(38)

    const receipt = await fetch_sale_receipt(token, domain, id)
    expect(receipt.data?.sale?.payment_mode).toBe('Cash')
    expect(receipt.data?.items?.[0]?.code).toBe('1001')
    const tlv = Buffer.from(receipt.data?.qr ?? '', 'base64')
    expect(tlv[0]).toBe(1)
    expect(tlv.subarray(2, 2 + tlv[1]).toString('utf8')).toBe('متجر فلمورا التجريبي')
  })

  it('creates units, customers and products, and checks balances and gift cards', async () => {
    const duplicate = await create_unit(token, domain, { unit_name: 'قطعة', unit_code: 'PCS' }).catch((e: unknown) => e)
    expect((duplicate as Error).message).toBe('رمز الوحدة مستخدم مسبقاً')
    const unit = await create_unit(token, domain, { unit_name: 'ربطة', unit_code: 'BND' })
    expect(unit.data?.unit_code).toBe('BND')

    const customer = await create_customer(token, domain, {
      name: 'نورة',
      phone_number: '0507654321',
      email: null,
      tax_no: null,
      address: null,
    })
    expect(customer.data?.name).toBe('نورة')
    const balance = await fetch_customer_balance(token, domain, 3)
    expect(balance.data?.available).toBe(1000)
    const card = await check_gift_card(token, domain, '1000200030004000')
    expect(card.data?.available_balance).toBe(75)
    await expect(check_gift_card(token, domain, '0000')).rejects.toThrow('بطاقة الهدية غير موجودة')

    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3])
    const product = await create_product(token, domain, {
      name: 'معمول',
      category_id: 3,
      unit_id: 1,
      warehouse_id: 2,
      price: 22.5,
      stock: 6,
      image: new File([png], 'maamoul.png', { type: 'image/png' }),
    })
    expect(product).toMatchObject({ success: true, data: { name: 'معمول', price: 22.5 } })
    const picture = await fetch(`${demo.origin}/images/product/small/${product.data?.image}`)
    expect(picture.headers.get('content-type')).toBe('image/png')
    expect(new Uint8Array(await picture.arrayBuffer())).toEqual(png)
  })

  it('reads injected failures as message failures', async () => {
    await demo.control({ mode: 'http500_html', count: 1 })
    await expect(fetch_units(token, domain)).rejects.toThrow('JSON Parse error: Unrecognized token')
    await demo.control({ mode: 'success_false', count: 1, message: 'الخدمة متوقفة' })
    await expect(fetch_customers(token, domain)).rejects.toThrow('الخدمة متوقفة')
    expect((await fetch_units(token, domain)).success).toBe(true)
  })

  it('passes the unreachable-server text on as a bare text', async () => {
    set_http_driver(node_http_driver(BASE, 'http://127.0.0.1:9/api'))
    try {
      await expect(fetch_products(token, domain)).rejects.toBe(`error sending request for url (${BASE}/pos/products)`)
    } finally {
      set_http_driver(node_http_driver(BASE, `${demo.origin}/api`))
    }
  })
})
