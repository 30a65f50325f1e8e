// The one road of the sale screen's lists: the stored copy is shown at once,
// then the back office's list as soon as it is read, and that list is written
// back to the cache after the next paint (tens of thousands of products take
// a second to write, and the cashier sells meanwhile). Lists loaded together
// are asked for together and used only when every answer came.
//
// A cache write that fails (a full disk, a locked file) is logged and the
// list stays shown. A list that comes after the screen was left is dropped
// unwritten: the cache may belong to another store by then.
import type { Session } from '../../../api'
import { painted } from '../after_paint'

export interface CachedList<T> {
  // Names the list in the line of a failed cache write ("Products cache write error:").
  what: string
  read_cache(): Promise<T[]>
  fetch(session: Session): Promise<{ success?: boolean | null; data?: unknown }>
  write_cache(list: T[]): Promise<void>
  // Puts a list on the screen, whole.
  show(list: T[]): void
  // Whether an answer counts only with `success` true; its `data` must be a list in any case.
  success_needed: boolean
  // Logged with the length of the stored copy, then of the answer, when each is shown.
  cached_line?: string
  answered_line?: string
}

export interface ListRoad {
  alive(): boolean
  // The session for the back office; without one only the stored copies are shown.
  credentials(): Session | null
  // Logged with the failure when the back office's answers cannot be had.
  unavailable_line: string
}

export interface ListLoad {
  // The back office's failure, when the lists stayed as they were.
  unavailable?: unknown
  // Writes the answered lists to the cache, after the next paint.
  write_back(): Promise<void>
}

const NOTHING_TO_WRITE: ListLoad = { write_back: async () => {} }

// A failure to read the stored copies passes to the caller.
export async function load_cached_lists(lists: ReadonlyArray<CachedList<unknown>>, road: ListRoad): Promise<ListLoad> {
  const cached = await Promise.all(lists.map((list) => list.read_cache()))
  if (!road.alive()) return NOTHING_TO_WRITE
  lists.forEach((list, k) => {
    if (cached[k].length === 0) return
    list.show(cached[k])
    if (list.cached_line) console.info(list.cached_line, cached[k].length)
  })
  const session = road.credentials()
  if (!session) return NOTHING_TO_WRITE
  let answers: Array<{ success?: boolean | null; data?: unknown }>
  try {
    answers = await Promise.all(lists.map((list) => list.fetch(session)))
  } catch (failure) {
    console.warn(road.unavailable_line, failure)
    return { ...NOTHING_TO_WRITE, unavailable: failure }
  }
  if (!road.alive()) return NOTHING_TO_WRITE
  const writes: Array<() => Promise<void>> = []
  lists.forEach((list, k) => {
    const answer = answers[k]
    const data = answer.data
    if (!Array.isArray(data) || (list.success_needed && answer.success !== true)) return
    list.show(data)
    if (list.answered_line) console.info(list.answered_line, data.length)
    writes.push(() => write_to_cache(list, data))
  })
  if (writes.length === 0) return NOTHING_TO_WRITE
  return {
    write_back: async () => {
      if (!road.alive()) return
      await painted()
      for (const write of writes) {
        if (!road.alive()) return
        await write()
      }
    },
  }
}

async function write_to_cache(list: CachedList<unknown>, data: unknown[]): Promise<void> {
  try {
    await list.write_cache(data)
  } catch (failure) {
    console.error(`${list.what} cache write error:`, failure)
  }
}
