// A stand-in canvas for Node tests: text advances by a fixed share of the font
// size per code point, drawing calls are recorded, and the pixels read back
// opaque white, so the surrounding logic runs without a page engine.
import type { CanvasFactory, ReceiptCanvas } from '../canvas'

export interface FakeText {
  text: string
  x: number
  y: number
  font: string
  align: string
  direction: string
  baseline: string
  colour: string
}

export interface FakeCanvas {
  width: number
  height: number
  texts: FakeText[]
  getContext(kind: string): unknown
}

export function font_size(font: string): number {
  const match = /(\d+(?:\.\d+)?)px/.exec(font)
  return match ? Number(match[1]) : 10
}

// Half the font size per code point: the measure the tests reason with.
export function fake_measure(font = '10px sans-serif') {
  return {
    font,
    measureText(text: string) {
      return { width: Array.from(text).length * font_size(this.font) * 0.5 }
    },
  }
}

export function fake_canvas(width: number, height: number): FakeCanvas {
  const canvas: FakeCanvas = {
    width,
    height,
    texts: [],
    getContext: () => context,
  }
  const noop = () => {}
  const context = {
    ...fake_measure(),
    canvas,
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    lineDashOffset: 0,
    textAlign: 'start',
    textBaseline: 'alphabetic',
    direction: 'inherit',
    imageSmoothingEnabled: true,
    fillRect: noop,
    beginPath: noop,
    moveTo: noop,
    lineTo: noop,
    stroke: noop,
    setLineDash: noop,
    setTransform: noop,
    drawImage: noop,
    putImageData: noop,
    fillText(text: string, x: number, y: number) {
      canvas.texts.push({
        text,
        x,
        y,
        font: context.font,
        align: context.textAlign,
        direction: context.direction,
        baseline: context.textBaseline,
        colour: context.fillStyle,
      })
    },
    createImageData: (w: number, h: number) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
    getImageData: (_x: number, _y: number, w: number, h: number) => ({
      width: w,
      height: h,
      data: new Uint8ClampedArray(w * h * 4).fill(255),
    }),
  }
  return canvas
}

// Every canvas the factory made, in order, for assertions.
export function fake_canvas_factory(): { factory: CanvasFactory; made: FakeCanvas[] } {
  const made: FakeCanvas[] = []
  const factory: CanvasFactory = (width, height) => {
    const canvas = fake_canvas(width, height)
    made.push(canvas)
    return canvas as unknown as ReceiptCanvas
  }
  return { factory, made }
}
