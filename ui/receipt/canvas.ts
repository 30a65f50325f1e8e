// Where the receipt's drawing surfaces come from. The program draws on the
// page engine's canvas; tests in Node inject a factory of their own.

export type ReceiptCanvas = HTMLCanvasElement | OffscreenCanvas
export type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D
export type CanvasFactory = (width: number, height: number) => ReceiptCanvas | null

export function default_canvas_factory(width: number, height: number): ReceiptCanvas | null {
  if (typeof document !== 'undefined') {
    const canvas = document.createElement('canvas')
    canvas.width = width
    canvas.height = height
    return canvas
  }
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height)
  return null
}

let factory: CanvasFactory = default_canvas_factory

// Tests replace the factory; nothing else does.
export function set_canvas_factory(next: CanvasFactory | null): void {
  factory = next ?? default_canvas_factory
}

export function context_of(canvas: ReceiptCanvas): Context2D | null {
  // The pixels of every receipt surface are read back, so ask for a CPU-side bitmap.
  return (canvas as HTMLCanvasElement).getContext('2d', { willReadFrequently: true }) as Context2D | null
}

// A white surface of the given size with its 2D context, or null when the engine refuses one.
// Past its largest area the engine hands out a canvas of the asked size that has no
// pixels (it reads back transparent, draws nothing): the white fill must read back.
export function create_surface(width: number, height: number): { canvas: ReceiptCanvas; context: Context2D } | null {
  try {
    const canvas = factory(width, height)
    if (!canvas || canvas.width !== width || canvas.height !== height) return null
    const context = context_of(canvas)
    if (!context) return null
    context.fillStyle = '#ffffff'
    context.fillRect(0, 0, width, height)
    if (width > 0 && height > 0 && context.getImageData(0, 0, 1, 1).data[3] !== 255) return null
    return { canvas, context }
  } catch {
    return null
  }
}
