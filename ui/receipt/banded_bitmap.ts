// A receipt taller than one band, kept as its drawing and painted band by band
// into one reused surface. The engine refuses canvases past a certain area (it
// hands out one that stays blank), and a long receipt's RGBA pixels would not
// fit a till's memory anyway: only one band's pixels are held at a time.
import type { Context2D, ReceiptCanvas } from './canvas'
import { PIXELS_UNREADABLE, type PixelBands, type PixelImage } from './escpos'
import { paint, type DrawCommand } from './surface'

// 576 × 4,096 RGBA is 9 MiB: one band surface and its pixels read back.
export const RECEIPT_BAND_ROWS = 4096

// The rows a command may ink, from its top to below its bottom. A text reaches
// well past its size for the accents and marks of fallback faces: the margin is
// generous, since a command left out of a band leaves a cut in the print.
function rows_reached(command: DrawCommand): [number, number] {
  switch (command.kind) {
    case 'text':
      return [command.y - 4 * command.size, command.y + 4 * command.size]
    case 'rule':
      return [command.y - 2, command.y + 2]
    case 'band':
      return [command.y, command.y + command.height]
    case 'image':
      return [command.y, command.y + command.size]
  }
}

export class BandedBitmap implements PixelBands {
  constructor(
    readonly width: number,
    readonly height: number,
    private readonly commands: readonly DrawCommand[],
    private readonly surface: { canvas: ReceiptCanvas; context: Context2D },
  ) {}

  *bands(): Generator<PixelImage> {
    const { canvas, context } = this.surface
    for (let top = 0; top < this.height; top += canvas.height) {
      const rows = Math.min(canvas.height, this.height - top)
      context.setTransform(1, 0, 0, 1, 0, 0)
      context.fillStyle = '#ffffff'
      context.fillRect(0, 0, canvas.width, canvas.height)
      // Whole-row shifts keep every position's fraction, so a band's pixels are
      // those the same rows get on one tall surface.
      context.setTransform(1, 0, 0, 1, 0, -top)
      paint(
        context,
        this.commands.filter((command) => {
          const [from, to] = rows_reached(command)
          return to >= top && from < top + rows
        }),
      )
      context.setTransform(1, 0, 0, 1, 0, 0)
      yield read_band(context, this.width, rows)
    }
  }
}

function read_band(context: Context2D, width: number, rows: number): PixelImage {
  let pixels: PixelImage
  try {
    pixels = context.getImageData(0, 0, width, rows)
  } catch {
    throw new Error(PIXELS_UNREADABLE)
  }
  // Every band is filled white first: a transparent corner means the surface lost its pixels.
  if (pixels.data[3] !== 255) throw new Error(PIXELS_UNREADABLE)
  return pixels
}
