// Each time a dialog host shows a new request, its default control takes the focus once it is drawn.
import { nextTick, watch } from 'vue'

export function focusOnEachRequest(generation: () => number, control: () => HTMLElement | null | undefined): void {
  watch(generation, () => void nextTick(() => requestAnimationFrame(() => control()?.focus())))
}
