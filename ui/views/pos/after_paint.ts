// Runs a piece of work after the frame being prepared has been painted, so
// that what the cashier just typed shows before the work starts. Requests
// made while one is pending fold into it: the work reads the newest state
// when it runs, so a later request never loses to an earlier one.
export interface AfterPaint {
  request(): void
  cancel(): void
}

export function after_paint(work: () => void): AfterPaint {
  let frame = 0
  let task: ReturnType<typeof setTimeout> | null = null

  function run(): void {
    task = null
    work()
  }

  return {
    request(): void {
      if (frame !== 0 || task !== null) return
      // A hidden page paints no frames: the work runs as the next task.
      if (typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') {
        task = setTimeout(run, 0)
        return
      }
      // The frame's callbacks run before its layout and paint; the task
      // queued from them runs after.
      frame = requestAnimationFrame(() => {
        frame = 0
        task = setTimeout(run, 0)
      })
    },
    cancel(): void {
      if (frame !== 0) cancelAnimationFrame(frame)
      if (task !== null) clearTimeout(task)
      frame = 0
      task = null
    },
  }
}

// Settles once the next frame has been painted; a window that paints none
// (hidden, minimised) holds nothing up for longer than a few frames would.
export function painted(): Promise<void> {
  return new Promise((done) => {
    const timer = setTimeout(done, 100)
    if (typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(() =>
        setTimeout(() => {
          clearTimeout(timer)
          done()
        }, 0),
      )
    }
  })
}
