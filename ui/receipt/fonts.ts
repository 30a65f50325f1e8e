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

function weight_of(face: FontFace): string {
  return face.weight === 'normal' ? '400' : face.weight === 'bold' ? '700' : face.weight
}

// The Tajawal face of a weight that the page already has (declared by its style or added here).
function face_of(fonts: FontFaceSet, weight: string): FontFace | null {
  let found: FontFace | null = null
  fonts.forEach((face) => {
    if (!found && face.family.replace(/["']/g, '').trim() === 'Tajawal' && weight_of(face) === weight) found = face
  })
  return found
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
      const face = face_of(fonts, weight)
      if (face) await face.load()
      else await add_face(fonts, weight, url)
    } catch {
      // the fallback families take over
    }
  }
}

export function receipt_font(size: number, bold = false): string {
  return `${bold ? 700 : 400} ${size}px Tajawal, Arial, sans-serif`
}
