// An Arabic line can carry Latin names: a port path such as /dev/ttyUSB0, the
// system's English cause text. Laid out right to left, the path's leading
// slash lands at its far end; each such name is kept as a run of its own so
// it can be shown isolated, left to right.
export interface TextRun {
  text: string
  ltr: boolean
}

// From a Latin letter or a path separator to the last Latin letter, digit or
// separator before the next Arabic letter.
const LTR_NAME = /[A-Za-z/\\][^\p{Script=Arabic}]*[A-Za-z0-9/\\]|[A-Za-z]/gu

export function ltr_runs(text: string): TextRun[] {
  const runs: TextRun[] = []
  let end = 0
  for (const match of text.matchAll(LTR_NAME)) {
    if (match.index > end) runs.push({ text: text.slice(end, match.index), ltr: false })
    runs.push({ text: match[0], ltr: true })
    end = match.index + match[0].length
  }
  if (end < text.length) runs.push({ text: text.slice(end), ltr: false })
  return runs
}

// Where no element can be put around a name (the text of an <option>, which
// the closed list shows too), Unicode's left-to-right isolate does the same.
export const LEFT_TO_RIGHT_ISOLATE = '\u2066'
export const POP_DIRECTIONAL_ISOLATE = '\u2069'

export function ltr_isolated(name: string): string {
  return LEFT_TO_RIGHT_ISOLATE + name + POP_DIRECTIONAL_ISOLATE
}
