// The drawing primitives. Each takes the current baseline y and returns the
// next. They lay the receipt out as a list of commands, measured in the real
// font, so that the working surface can be sized to hold every row before it
// is painted; `paint` then draws the commands in order.
import type { Context2D } from './canvas'
import { receipt_font } from './fonts'
import { paper_constants, type PaperConstants, type ReceiptLayout } from './layout'
import { wrap_text, type TextMeasurer } from './wrap_text'

export type DrawCommand =
  | {
      kind: 'text'
      text: string
      x: number
      y: number
      // The font's size in pixels, within `font`.
      size: number
      font: string
      align: 'left' | 'right' | 'center'
      direction: 'ltr' | 'rtl'
      baseline: 'alphabetic' | 'middle'
      colour: string
    }
  | { kind: 'rule'; y: number; from: number; to: number; dashed: boolean }
  | { kind: 'band'; x: number; y: number; width: number; height: number }
  | { kind: 'image'; image: CanvasImageSource; x: number; y: number; size: number }

export interface ReceiptSurface {
  readonly layout: ReceiptLayout
  readonly constants: PaperConstants
  readonly measure: TextMeasurer
  readonly commands: DrawCommand[]
}

export function create_receipt_surface(layout: ReceiptLayout, measure: TextMeasurer): ReceiptSurface {
  return { layout, constants: paper_constants(layout), measure, commands: [] }
}

const BLACK = '#000000'
const WHITE = '#ffffff'

type TextCommand = Extract<DrawCommand, { kind: 'text' }>

function text_command(
  text: string,
  x: number,
  y: number,
  size: number,
  bold: boolean,
  align: TextCommand['align'],
  direction: TextCommand['direction'],
): TextCommand {
  return { kind: 'text', text, x, y, size, font: receipt_font(size, bold), align, direction, baseline: 'alphabetic', colour: BLACK }
}

export function draw_centered_text(s: ReceiptSurface, text: string, y: number, size = s.layout.normalFont, bold = false): number {
  s.commands.push(text_command(text, s.layout.width / 2, y, size, bold, 'center', 'rtl'))
  return y + size + 10
}

export function draw_right_text(s: ReceiptSurface, text: string, y: number, size = s.layout.normalFont, bold = false): number {
  const right = s.layout.width - s.layout.padding
  s.commands.push(text_command(text, right, y, size, bold, 'right', 'rtl'))
  return y + size + 9
}

export function draw_wrapped_text(
  s: ReceiptSurface,
  text: string,
  y: number,
  size = s.layout.normalFont,
  bold = false,
  max_width = s.layout.contentWidth,
): number {
  s.measure.font = receipt_font(size, bold)
  const right = s.layout.width - s.layout.padding
  for (const line of wrap_text(s.measure, text, max_width)) {
    s.commands.push(text_command(line, right, y, size, bold, 'right', 'rtl'))
    y += size + 7
  }
  return y
}

export function draw_two_column_row(
  s: ReceiptSurface,
  label: string,
  value: string,
  y: number,
  size = s.layout.normalFont,
  bold = false,
): number {
  s.commands.push(text_command(label, s.layout.width - s.layout.padding, y, size, bold, 'right', 'rtl'))
  s.commands.push(text_command(value, s.layout.padding, y, size, bold, 'left', 'ltr'))
  return y + size + 9
}

export function draw_solid_rule(s: ReceiptSurface, y: number): number {
  s.commands.push({ kind: 'rule', y, from: s.layout.padding, to: s.layout.width - s.layout.padding, dashed: false })
  return y + s.constants.solidRuleAdvance
}

export function draw_dashed_rule(s: ReceiptSurface, y: number): number {
  s.commands.push({ kind: 'rule', y, from: s.layout.padding, to: s.layout.width - s.layout.padding, dashed: true })
  return y + s.constants.dashedRuleAdvance
}

// The grand-total band: black, with its two texts in white centred on its middle.
export function draw_total_band(s: ReceiptSurface, label: string, value: string, y: number): number {
  const { padding, width, contentWidth, totalFont } = s.layout
  const height = s.constants.totalBandHeight
  const middle = y + height / 2
  s.commands.push({ kind: 'band', x: padding, y, width: contentWidth, height })
  s.commands.push({ ...text_command(label, width - padding - 10, middle, totalFont, true, 'right', 'rtl'), baseline: 'middle', colour: WHITE })
  s.commands.push({ ...text_command(value, padding + 10, middle, totalFont, true, 'left', 'ltr'), baseline: 'middle', colour: WHITE })
  return y + height + 20
}

export function draw_image(s: ReceiptSurface, image: CanvasImageSource, x: number, y: number, size: number): void {
  s.commands.push({ kind: 'image', image, x, y, size })
}

export function paint(context: Context2D, commands: readonly DrawCommand[]): void {
  for (const command of commands) {
    switch (command.kind) {
      case 'text':
        context.font = command.font
        context.direction = command.direction
        context.textAlign = command.align
        context.textBaseline = command.baseline
        context.fillStyle = command.colour
        context.fillText(command.text, command.x, command.y)
        break
      case 'rule':
        // On the pixel edge y: the antialiased line covers rows y − 1 and y at half strength.
        context.strokeStyle = BLACK
        context.lineWidth = 1
        context.setLineDash(command.dashed ? [5, 4] : [])
        context.lineDashOffset = 0
        context.beginPath()
        context.moveTo(command.from, command.y)
        context.lineTo(command.to, command.y)
        context.stroke()
        context.setLineDash([])
        break
      case 'band':
        context.fillStyle = BLACK
        context.fillRect(command.x, command.y, command.width, command.height)
        break
      case 'image':
        context.imageSmoothingEnabled = false
        context.drawImage(command.image, command.x, command.y, command.size, command.size)
        context.imageSmoothingEnabled = true
        break
    }
  }
}
