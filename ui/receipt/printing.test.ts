import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { decode_call, set_invoke_transport } from '../platform/invoke'
import { set_sql_driver, type SqlDriver } from '../platform/sql'
import { node_sql_driver, type NodeSqlDriver } from '../platform/testing/sql_node'
import { get_setting, init_database, set_setting } from '../store'
import { set_canvas_factory } from './canvas'
import {
  default_printer_settings,
  get_installed_printers,
  load_printer_settings,
  print_receipt,
  pulse_cash_drawer,
  sample_test_receipt,
  save_printer_settings,
  send_raw_to_printer,
} from './index'
import { read_receipt_stream } from './testing/escpos_stream'
import { fake_canvas_factory, type FakeCanvas } from './testing/fake_canvas'

// The two print commands as the shell would answer them, recorded in order.
interface Call {
  cmd: string
  args: { printerName?: string; data?: number[] }
}

let calls: Call[]
let fail_print_at: number | null
let canvases: FakeCanvas[]
let folder: string
let driver: NodeSqlDriver
// The settings reads and writes in flight at once, at most, and the reads sent.
let most_in_flight: number
let selects: number

function prints(): Call[] {
  return calls.filter((c) => c.cmd === 'print_raw')
}

// Holds each statement for a turn of the event loop, so overlapping calls show.
function overlapping(inner: SqlDriver): SqlDriver {
  let in_flight = 0
  const held =
    <A extends unknown[], R>(work: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      in_flight++
      most_in_flight = Math.max(most_in_flight, in_flight)
      await new Promise((resolve) => setTimeout(resolve, 0))
      in_flight--
      return work(...args)
    }
  const select = held(inner.select)
  return {
    ...inner,
    select: (...args) => {
      selects++
      return select(...args)
    },
    execute: held(inner.execute),
  }
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velmora-receipt-'))
  driver = node_sql_driver(folder)
  set_sql_driver(overlapping(driver))
  const quiet = vi.spyOn(console, 'info').mockImplementation(() => {})
  await init_database()
  quiet.mockRestore()
})

afterAll(() => {
  set_sql_driver(null)
  driver.close_all()
  rmSync(folder, { recursive: true, force: true })
})

beforeEach(() => {
  driver.raw('sqlite:velmora_pos.db').exec('DELETE FROM app_settings')
  calls = []
  fail_print_at = null
  most_in_flight = 0
  selects = 0
  set_invoke_transport(async (message) => {
    const call = decode_call(message) as Call
    calls.push(call)
    if (call.cmd === 'list_printers') return JSON.stringify(['EPSON TM-T20', 'POS-80'])
    if (call.cmd === 'print_raw' && prints().length === fail_print_at) throw 'تعذر فتح الطابعة: POS-80'
    return 'null'
  })
  const fake = fake_canvas_factory()
  canvases = fake.made
  set_canvas_factory(fake.factory)
  vi.stubGlobal('window', { __VELMORA_PLATFORM__: 'linux' })
  vi.spyOn(console, 'info').mockImplementation(() => {})
})

afterEach(() => {
  set_invoke_transport(null)
  set_canvas_factory(null)
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

async function store(settings: Record<string, string>): Promise<void> {
  for (const [key, value] of Object.entries(settings)) await set_setting(key, value)
}

describe('printer settings', () => {
  it('reads the defaults when nothing is stored, the five keys in one statement', async () => {
    expect(await load_printer_settings()).toEqual(default_printer_settings())
    expect(default_printer_settings()).toEqual({
      printer_name: 'POS-80',
      paper_width: '80mm',
      auto_print: true,
      open_cash_drawer: true,
      copies: 1,
    })
    expect(selects).toBe(1)
  })

  it.each([
    [{ printer_name: '' }, { printer_name: 'POS-80' }],
    [{ printer_name: ' EPSON ' }, { printer_name: ' EPSON ' }],
    [{ printer_paper_width: '58mm' }, { paper_width: '58mm' }],
    [{ printer_paper_width: '58MM' }, { paper_width: '80mm' }],
    [{ printer_paper_width: '58' }, { paper_width: '80mm' }],
    [{ printer_auto_print: '' }, { auto_print: false }],
    [{ printer_auto_print: 'true' }, { auto_print: false }],
    [{ printer_auto_print: '1' }, { auto_print: true }],
    [{ printer_open_cash_drawer: '0' }, { open_cash_drawer: false }],
    [{ printer_copies: '9' }, { copies: 9 }],
    [{ printer_copies: '2.5' }, { copies: 2.5 }],
    [{ printer_copies: '0' }, { copies: 1 }],
    [{ printer_copies: '-3' }, { copies: 1 }],
    [{ printer_copies: '' }, { copies: 1 }],
    [{ printer_copies: 'many' }, { copies: 1 }],
  ])('stored %j reads as %j', async (stored, read) => {
    await store(stored)
    expect(await load_printer_settings()).toMatchObject(read)
  })

  it('stores the five keys in their stored forms, written together', async () => {
    await save_printer_settings({ printer_name: 'EPSON', paper_width: '58mm', auto_print: false, open_cash_drawer: true, copies: 2.5 })
    expect(most_in_flight).toBe(5)
    const stored = await Promise.all(
      ['printer_name', 'printer_paper_width', 'printer_auto_print', 'printer_open_cash_drawer', 'printer_copies'].map(get_setting),
    )
    expect(stored).toEqual(['EPSON', '58mm', '0', '1', '2.5'])
    await save_printer_settings({ ...default_printer_settings(), copies: '' })
    expect(await get_setting('printer_copies')).toBe('')
    expect(await load_printer_settings()).toEqual(default_printer_settings())
  })
})

describe('printing a receipt', () => {
  it('prints one copy on POS-80 on 80 mm paper when nothing is stored, and logs the record', async () => {
    const receipt = sample_test_receipt()
    await print_receipt(receipt)
    expect(prints()).toHaveLength(1)
    expect(prints()[0].args.printerName).toBe('POS-80')
    expect(prints()[0].args.data).toHaveLength(58_412)
    expect(console.info).toHaveBeenCalledWith('Sending raster receipt:', {
      platform: 'linux',
      printer: 'POS-80',
      paper: '80mm',
      sale: 1,
      reference: 'TEST-PRINT',
      items: 1,
      qr: false,
      copies: 1,
      width: 576,
      height: 811,
      bytes: 58_412,
    })
  })

  it.each([
    ['9', 5],
    ['5', 5],
    ['2.5', 3],
    ['2', 2],
    ['0', 1],
    ['-3', 1],
    ['', 1],
  ])('a stored copy count of %j sends %d documents, rendered once', async (copies, documents) => {
    await store({ printer_copies: copies })
    await print_receipt(sample_test_receipt())
    expect(prints()).toHaveLength(documents)
    expect(new Set(prints().map((c) => JSON.stringify(c.args))).size).toBe(1)
    // One working surface and one output bitmap, whatever the copy count.
    expect(canvases).toHaveLength(2)
  })

  it.each([
    ['58mm', 33_236],
    ['58MM', 58_412],
    ['58', 58_412],
  ])('a stored paper width of %j prints %d bytes', async (paper, bytes) => {
    await store({ printer_paper_width: paper })
    await print_receipt(sample_test_receipt())
    expect(prints()[0].args.data).toHaveLength(bytes)
  })

  it.each(['0', '', 'true'])('with automatic printing stored as %j renders and sends nothing, without failing', async (value) => {
    await store({ printer_auto_print: value })
    await expect(print_receipt(sample_test_receipt())).resolves.toBeUndefined()
    expect(calls).toEqual([])
    expect(canvases).toEqual([])
    expect(console.info).toHaveBeenCalledWith('Auto print disabled')
  })

  it('trims the printer name, and fails with its own text when only white space is left', async () => {
    await store({ printer_name: '  EPSON TM-T20 ' })
    await print_receipt(sample_test_receipt())
    expect(prints()[0].args.printerName).toBe('EPSON TM-T20')

    calls = []
    await store({ printer_name: '   ' })
    await expect(print_receipt(sample_test_receipt())).rejects.toThrowError('لم يتم تحديد اسم الطابعة')
    await expect(pulse_cash_drawer()).rejects.toThrowError('لم يتم تحديد اسم الطابعة')
    expect(calls).toEqual([])
  })

  it('sends a receipt taller than 65,535 rows whole in every copy: one document holding all its images', async () => {
    await store({ printer_copies: '2' })
    const items = Array.from({ length: 600 }, (_, n) => ({ name: `صنف ${n}`, code: `C-${n}`, qty: 1, net_unit_price: 1, imei_number: '35' }))
    await print_receipt({ items })
    const logged = vi.mocked(console.info).mock.calls.find(([line]) => line === 'Sending raster receipt:')?.[1] as { height: number; bytes: number }
    expect(logged.height).toBeGreaterThan(65_535)
    expect(prints()).toHaveLength(2)
    for (const { args } of prints()) {
      expect(args.data).toHaveLength(logged.bytes)
      const stream = read_receipt_stream(args.data!)
      expect(stream.images.map((image) => image.rows)).toEqual([65_535, logged.height - 65_535])
      expect(stream.width_bytes).toBe(72)
    }
  })

  it('prints a VAT receipt whose qr no symbol can hold without its QR block, as the same receipt without a qr', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const receipt = { company: { name: 'متجر', is_vat_registered: true }, items: [{ name: 'قهوة', qty: 1 }] }
    await print_receipt({ ...receipt, qr: '\uD800'.repeat(3) })
    await print_receipt(receipt)
    expect(prints()).toHaveLength(2)
    expect(prints()[0].args.data).toEqual(prints()[1].args.data)
    expect(warn).toHaveBeenCalledTimes(1)
  })

  it('stops at the second of three copies and passes its bare failure text up', async () => {
    await store({ printer_copies: '3' })
    fail_print_at = 2
    const failure = await print_receipt(sample_test_receipt()).catch((e: unknown) => e)
    expect(failure).toBe('تعذر فتح الطابعة: POS-80')
    expect(prints()).toHaveLength(2)
  })
})

describe('cash drawer', () => {
  it('sends ESC p 0 25 250 as a document of its own', async () => {
    await pulse_cash_drawer()
    expect(calls).toEqual([{ cmd: 'print_raw', args: { printerName: 'POS-80', data: [27, 112, 0, 25, 250] } }])
    expect(console.info).toHaveBeenCalledWith('Cash drawer opened')
  })

  it('sends nothing when the drawer setting is off', async () => {
    await store({ printer_open_cash_drawer: '0' })
    await expect(pulse_cash_drawer()).resolves.toBeUndefined()
    expect(calls).toEqual([])
    expect(console.info).toHaveBeenCalledWith('Cash drawer disabled')
  })
})

describe('print commands', () => {
  it('lists the installed printers and sends raw bytes with printerName and data', async () => {
    expect(await get_installed_printers()).toEqual(['EPSON TM-T20', 'POS-80'])
    await send_raw_to_printer(' P ', [0, 255, 27])
    expect(calls).toEqual([
      { cmd: 'list_printers', args: {} },
      { cmd: 'print_raw', args: { printerName: ' P ', data: [0, 255, 27] } },
    ])
  })
})
