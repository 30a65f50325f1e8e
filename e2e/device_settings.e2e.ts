// The device-settings dialog in the real program: the printer tests through a
// private CUPS queue, and the payment terminal's connection test on a
// pseudo-terminal. The dialog is photographed at two window sizes.
import { spawn, type ChildProcess } from 'node:child_process'
import { createInterface } from 'node:readline'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, DemoBackOffice, Display, type ElementRef } from './harness'
import { PrivateCups } from './cups'
import { laid_out, laid_out_rtl } from './laid_out'
import { raster_of } from './receipt/raster'
import { fill, resize, sign_in_to_sale_screen } from './sale_screen'

const DRAWER_PULSE = [27, 112, 0, 25, 250]
const SIZES: Array<[number, number]> = [
  [800, 600],
  [1280, 800],
]

// A pseudo-terminal whose master side a helper process holds open until stopped.
// The machine's own serial ports are never opened: one of them can be the console.
class PseudoTerminal {
  private constructor(
    private readonly child: ChildProcess,
    readonly path: string,
  ) {}

  static async open(): Promise<PseudoTerminal> {
    const child = spawn(
      'python3',
      ['-c', 'import os, pty, sys\nm, s = pty.openpty()\nprint(os.ttyname(s), flush=True)\nsys.stdin.read()'],
      { stdio: ['pipe', 'pipe', 'inherit'] },
    )
    const path = await new Promise<string>((ok, fail) => {
      child.once('error', fail)
      child.once('exit', (code) => fail(new Error(`the pty helper exited with ${code}`)))
      createInterface({ input: child.stdout! }).once('line', ok)
    })
    return new PseudoTerminal(child, path)
  }

  close(): Promise<void> {
    if (this.child.exitCode !== null) return Promise.resolve()
    return new Promise((done) => {
      this.child.once('exit', () => done())
      this.child.stdin?.end()
    })
  }
}

// The enabled button that reads `text` exactly, as the element WebDriver clicks.
async function button(app: App, text: string): Promise<ElementRef> {
  const found = await app.wait_until(
    () =>
      app.execute<Record<string, string> | null>(
        `return Array.from(document.querySelectorAll('.device-settings button'))
           .find((b) => b.textContent.trim() === arguments[0] && !b.disabled) ?? null`,
        text,
      ).then((element) => element ?? undefined),
    `the button ${text}`,
  )
  return { id: Object.values(found)[0] }
}

async function choose(app: App, css: string, value: string): Promise<void> {
  await app.execute(
    `const select = document.querySelector(arguments[0]);
     select.value = arguments[1];
     select.dispatchEvent(new Event('change'));`,
    css,
    value,
  )
}

async function seed_settings(app: App, settings: Record<string, string>): Promise<void> {
  await app.run(
    `for (const [key, value] of Object.entries(args[0])) await window.__velmora_test__.store.set_setting(key, value)`,
    settings,
  )
}

// Each opening reloads both sections from the settings store.
async function reopen_dialog(app: App): Promise<void> {
  if (await app.execute<boolean>(`return !!document.querySelector('.device-settings')`)) {
    await app.click(await app.find('.device-settings .close-button'))
    await app.wait_until(
      async () => ((await app.execute<boolean>(`return !document.querySelector('.device-settings')`)) ? true : undefined),
      'the dialog closed',
    )
  }
  await app.click(await app.find('.device-settings-button'))
  await app.wait_for_element('.device-settings .printer-fields')
}

// Whether the element is inside the visible part of the dialog's scrolling body.
function in_view(app: App, css: string): Promise<boolean> {
  return app.execute<boolean>(
    `const shown = document.querySelector(arguments[0]).getBoundingClientRect();
     const body = document.querySelector('.device-body').getBoundingClientRect();
     return shown.top >= body.top - 1 && shown.bottom <= body.bottom + 1;`,
    css,
  )
}

async function line(app: App, css: string): Promise<string> {
  const element = await app.wait_for_element(css)
  return (await app.text(element)).trim()
}

describe.skipIf(!PrivateCups.available())('the device-settings dialog in the real program', () => {
  let display: Display
  let cups: PrivateCups
  let office: DemoBackOffice
  let pty: PseudoTerminal
  let app: App

  beforeAll(async () => {
    display = await Display.start()
    cups = await PrivateCups.start('POS-80')
    office = await DemoBackOffice.start()
    pty = await PseudoTerminal.open()
    app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
    await sign_in_to_sale_screen(app)
    await app.modules_ready()
    await resize(app, 800, 600)
    await reopen_dialog(app)
  })

  afterAll(async () => {
    await app?.close()
    await pty?.close()
    await office?.stop()
    await cups?.stop()
    await display?.stop()
  })

  it('lists the private queue, the stored default name chosen in it', async () => {
    const names = await app.execute<string[]>(
      `return Array.from(document.querySelectorAll('#printer-name option')).map((o) => o.value)`,
    )
    expect(names).toEqual(['', 'POS-80'])
    expect(await app.execute<string>(`return document.querySelector('#printer-name').value`)).toBe('POS-80')
  })

  // ESC @, ESC a 1, then GS v 0 with the row width in bytes: 576 dots on 80 mm, 384 on 58 mm.
  it.each([
    ['80mm', 2, 72],
    ['58mm', 3, 48],
  ])('the test print on %s paper sends %i copies of a %i-byte-wide raster', async (paper, copies, width_bytes) => {
    const before = cups.jobs.length
    await choose(app, '#printer-paper', paper)
    await fill(app, '#printer-copies', String(copies))
    await app.click(await button(app, 'اختبار الطابعة'))
    expect(await line(app, '.printer-messages .success')).toBe('تم إرسال صفحة الاختبار إلى الطابعة')
    // The line stands at the end of the body, the button in the footer: the line is brought into view.
    expect(await in_view(app, '.printer-messages .success')).toBe(true)

    const jobs = (await cups.wait_for_jobs(before + copies)).slice(before)
    for (const job of jobs) {
      expect([...job.subarray(0, 11)]).toEqual([27, 64, 27, 97, 1, 29, 118, 48, 0, width_bytes, 0])
      const raster = raster_of(job)
      expect(job.length).toBe(13 + raster.width_bytes * raster.rows + 7)
      expect(job.equals(jobs[0])).toBe(true)
    }
  })

  it('the drawer test delivers the five-byte pulse as a job of its own, and nothing else was printed', async () => {
    const before = cups.jobs.length
    await app.click(await button(app, 'اختبار الدرج'))
    expect(await line(app, '.printer-messages .success')).toBe('تم إرسال أمر فتح درج النقد')
    const [pulse] = (await cups.wait_for_jobs(before + 1)).slice(before)
    expect([...pulse]).toEqual(DRAWER_PULSE)
    // Two plus three test copies, then the pulse: no copy came late or twice.
    expect(cups.jobs.length).toBe(6)
  })

  it('a queue that does not exist shows the fixed sentence; the spooler text goes to the log', async () => {
    await seed_settings(app, { printer_name: 'No Such Printer' })
    await reopen_dialog(app)
    // A name that is no installed printer stays in the form while the list shows no choice.
    expect(await app.execute<string>(`return document.querySelector('#printer-name').value`)).toBe('')
    await app.click(await button(app, 'اختبار الطابعة'))
    expect(await line(app, '.printer-messages .error')).toBe('فشل اختبار الطابعة')
    const logged = await app.wait_until(
      async () => app.logs.join('').split('\n').find((l) => l.includes('Printer test error:')),
      'the logged failure',
    )
    expect(logged).toContain('تعذر فتح الطابعة: No Such Printer')
    expect(await app.execute<string>(`return document.querySelector('.device-settings').textContent`)).not.toContain(
      'تعذر فتح الطابعة',
    )
  })

  it.each([
    ['a free pseudo-terminal opens', 'free', (port: string) => `تم فتح المنفذ ${port} بسرعة 9600 بنجاح`],
    [
      'a port held by the kept connection is busy',
      'held',
      (port: string) => `تعذر فتح المنفذ ${port} بسرعة 9600: Device or resource busy`,
    ],
    [
      'a path that does not exist names its error',
      'missing',
      (port: string) => `تعذر فتح المنفذ ${port} بسرعة 9600: No such file or directory`,
    ],
  ] as const)('the connection test: %s', async (_, kind, expected) => {
    const port = kind === 'missing' ? `${pty.path}-missing` : pty.path
    // Pseudo-terminals are not listed, so the port is stored before the dialog opens.
    await seed_settings(app, { terminal_enabled: '1', terminal_port: port, terminal_baud_rate: '9600' })
    if (kind === 'held') {
      expect((await app.invoke('connect_terminal', { portName: port, baudRate: 9600 })).value).toMatchObject({ connected: true })
    }
    try {
      await reopen_dialog(app)
      await app.click(await button(app, 'اختبار الاتصال'))
      const shown = kind === 'free' ? '.terminal-section .success' : '.terminal-section .error'
      expect(await line(app, shown)).toBe(expected(port))
      // The path keeps its left-to-right order inside the Arabic sentence.
      expect(await app.execute<string>(`return document.querySelector(arguments[0] + ' bdi').textContent`, shown)).toBe(port)
      expect(await laid_out(app, shown)).toContain(port)
    } finally {
      if (kind === 'held') await app.invoke('disconnect_terminal')
    }
  })

  it('photographs the dialog, its top and its end with a line in each section', async () => {
    await seed_settings(app, { printer_name: 'POS-80', terminal_port: pty.path })
    await reopen_dialog(app)
    // One after the other: the printer line brings itself into view, moving the body under the pointer.
    await app.click(await button(app, 'اختبار الدرج'))
    await line(app, '.printer-messages .success')
    await app.click(await button(app, 'اختبار الاتصال'))
    await line(app, '.terminal-section .success')
    for (const [width, height] of SIZES) {
      await resize(app, width, height)
      for (const end of ['top', 'end'] as const) {
        await app.run(
          `const body = document.querySelector('.device-body');
           body.scrollTop = args[0] === 'top' ? 0 : body.scrollHeight;
           await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`,
          end,
        )
        await app.screenshot(`device-settings-${end}-${width}x${height}`)
      }
    }
    await resize(app, 800, 600)
  })

  // The names stand in the lists' right-to-left text as left-to-right runs of
  // their own, in the closed list as in its entries; the values stay the names.
  it('printer and port names keep their reading order in the lists', async () => {
    // A queue name whose digits would otherwise be laid out after its letters.
    const queue = '80-POS'
    cups.add_queue(queue)
    await reopen_dialog(app)
    const entries = (css: string) =>
      app.execute<Array<{ value: string; text: string }>>(
        `return Array.from(document.querySelectorAll(arguments[0] + ' option:not([value=""])')).map((o) => ({ value: o.value, text: o.text }))`,
        css,
      )
    const printers = await entries('#printer-name')
    expect(printers.map((p) => p.value).sort()).toEqual(['80-POS', 'POS-80'])
    for (const { value, text } of printers) {
      expect(text).toBe(`\u2066${value}\u2069`)
      expect(await laid_out_rtl(app, '#printer-name', text)).toBe(value)
    }
    // Without the isolates the probe sees what the cashier saw: the check is not empty.
    expect(await laid_out_rtl(app, '#printer-name', queue)).not.toBe(queue)

    await choose(app, '#printer-name', queue)
    await app.click(await button(app, 'حفظ الإعدادات'))
    expect(await line(app, '.printer-messages .success')).toBe('تم حفظ إعدادات الطابعة')
    expect(await app.run<string>(`return await window.__velmora_test__.store.get_setting('printer_name')`)).toBe(queue)

    // The machine's own ports, listed only (never opened); the virtual console
    // /dev/ttyS0 lists as "unknown" here.
    const ports = await entries('#terminal-port')
    for (const { value, text } of ports) {
      const label = text.slice(1, -1)
      expect(text).toBe(`\u2066${label}\u2069`)
      expect(label.startsWith(`${value} - `) || label === value).toBe(true)
      expect(await laid_out_rtl(app, '#terminal-port', text)).toBe(label)
    }
    const console_port = ports.find((p) => p.value === '/dev/ttyS0')
    if (console_port) {
      expect(await laid_out_rtl(app, '#terminal-port', console_port.text)).toBe('/dev/ttyS0 - unknown')
      expect(await laid_out_rtl(app, '#terminal-port', '/dev/ttyS0 - unknown')).toBe('dev/ttyS0 - unknown/')
      await seed_settings(app, { terminal_enabled: '1', terminal_port: '/dev/ttyS0' })
      await reopen_dialog(app)
      expect(await app.execute<string>(`return document.querySelector('#terminal-port').value`)).toBe('/dev/ttyS0')
    }
    await choose(app, '#printer-name', queue)
    await app.run(
      `document.querySelector('#terminal-port').scrollIntoView({ block: 'center' });
       await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`,
    )
    await app.screenshot('device-settings-lists-ltr-names')
  })
})
