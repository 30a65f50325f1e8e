// The sale screen as its templates read it: one reactive object whose refs
// and computed values read and write as plain properties.
import { reactive, type UnwrapNestedRefs } from 'vue'
import type { PosScreen } from './usePosScreen'

export type PosScreenView = UnwrapNestedRefs<PosScreen>

export function screen_view(screen: PosScreen): PosScreenView {
  return reactive(screen)
}
