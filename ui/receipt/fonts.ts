// The receipt's typeface: Tajawal 400 and 700, with Arial and the system's
// sans-serif face behind it for any character Tajawal lacks.

const FACES: Array<[weight: string, url: string]> = [
  ['400', '/fonts/Tajawal-Regular.ttf'],
  ['700', '/fonts/Tajawal-Bold.ttf'],
]

// Faces added here when the page declares none; added once per page life.
const added = new Map<string, Promise<void>>()

function add_face(fonts: FontFaceSet, weight: string, url: string): Promise<void> {
  let pending = added.get(weight)
  if (!pending) {
    const face = new FontFace('Tajawal', `url(${url})`, { weight, style: 'normal' })
    pending = face.load().then(
      (loaded) => {
        fonts.add(loaded)
      },
      (error: unknown) => {
        added.delete(weight)
        throw error
      },
    )
    added.set(weight, pending)
  }
  return pending
}

// A failed wait is ignored: drawing then uses whatever face is available.
export async function load_receipt_fonts(): Promise<void> {
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined
  if (!fonts) return
  try {
    await fonts.ready
  } catch {
    // fall through to the explicit loads
  }
  for (const [weight, url] of FACES) {
    try {
      const faces = await fonts.load(`${weight} 16px Tajawal`)
      if (faces.length === 0) await add_face(fonts, weight, url)
    } catch {
      // the fallback families take over
    }
  }
}

export function receipt_font(size: number, bold = false): string {
  return `${bold ? 700 : 400} ${size}px Tajawal, Arial, sans-serif`
}
