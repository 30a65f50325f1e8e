// Word wrap by measured advance width; a word wider than a line is cut by code points.
import { text_of } from './fields'

// What wrapping needs of a surface: the current font and its measurement.
export interface TextMeasurer {
  font: string
  measureText(text: string): { width: number }
}

export function wrap_text(surface: TextMeasurer, value: unknown, max_width: number): string[] {
  const text = text_of(value).trim()
  if (text === '') return []
  const fits = (candidate: string) => surface.measureText(candidate).width <= max_width
  const lines: string[] = []
  let line = ''
  for (const word of text.split(/\s+/)) {
    const candidate = line === '' ? word : `${line} ${word}`
    if (fits(candidate)) {
      line = candidate
      continue
    }
    if (line !== '') lines.push(line)
    if (fits(word)) {
      line = word
      continue
    }
    let piece = ''
    for (const char of word) {
      if (piece !== '' && !fits(piece + char)) {
        lines.push(piece)
        piece = char
      } else {
        piece += char
      }
    }
    line = piece
  }
  if (line !== '') lines.push(line)
  return lines
}
