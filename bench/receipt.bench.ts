// Receipt figures on the Node side: the ESC/POS conversion of a full 80 mm
// receipt bitmap and the layout of the test receipt. Prints medians; asserts nothing.
// Run: npx vitest run --config bench/vitest.config.ts bench/receipt.bench.ts
import { afterAll, it } from 'vitest'
import { set_canvas_factory } from '../ui/receipt/canvas'
import { receipt_to_escpos } from '../ui/receipt/escpos'
import { render_receipt_detailed } from '../ui/receipt/render_receipt'
import { sample_test_receipt } from '../ui/receipt/sample_receipt'
import { fake_canvas_factory } from '../ui/receipt/testing/fake_canvas'

// 576 × 811, the size of the test receipt on 80 mm paper, with text-like noise.
function synthetic_receipt_bitmap() {
  const width = 576
  const height = 811
  const data = new Uint8ClampedArray(width * height * 4)
  let seed = 12345
  for (let i = 0; i < width * height; i++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    const level = seed % 7 === 0 ? seed % 256 : 255
    data.set([level, level, level, 255], i * 4)
  }
  return { width, height, data }
}

async function median_ms(runs: number, work: () => unknown): Promise<number> {
  for (let i = 0; i < 5; i++) await work()
  const times: number[] = []
  for (let i = 0; i < runs; i++) {
    const start = performance.now()
    await work()
    times.push(performance.now() - start)
  }
  times.sort((a, b) => a - b)
  return times[Math.floor(times.length / 2)]
}

const lines: string[] = []

afterAll(() => {
  console.log(lines.join('\n'))
})

it('receipt_to_escpos of a 576 × 811 bitmap', async () => {
  const bitmap = synthetic_receipt_bitmap()
  const bytes = receipt_to_escpos(bitmap).length
  const ms = await median_ms(200, () => receipt_to_escpos(bitmap))
  lines.push(`receipt_to_escpos 576x811: median ${ms.toFixed(3)} ms, ${bytes} bytes, ${((bytes / ms) * 1000 / 1e6).toFixed(1)} MB/s`)
})

it('layout of the test receipt', async () => {
  set_canvas_factory(fake_canvas_factory().factory)
  try {
    const ms = await median_ms(500, () => render_receipt_detailed(sample_test_receipt(), '80mm'))
    lines.push(`layout of the test receipt (fake canvas, no pixels): median ${ms.toFixed(3)} ms`)
  } finally {
    set_canvas_factory(null)
  }
})
