// The labels of the toolbar's labelled buttons. When the row cannot hold them all, the longest go first,
// so that a language with long words keeps as many labels as fit instead of losing every one; a button
// without its label still has it as its tooltip.
import { reactive } from 'vue'

export const toolbarLabels = reactive({ hidden: new Set<string>() })

export const isToolbarLabelHidden = (id: string) => toolbarLabels.hidden.has(id)

export interface LabelWidth {
  id: string
  // What the button loses without its label: the label and the gap before it.
  width: number
}

// `base`: the row's width with no label shown. Answers the labels to hide and whether the row is still
// too wide without any (it then wraps).
export function labelsToHide(base: number, labels: readonly LabelWidth[], available: number): { hide: Set<string>; overflow: boolean } {
  let width = base + labels.reduce((sum, l) => sum + l.width, 0)
  const hide = new Set<string>()
  for (const label of [...labels].sort((a, b) => b.width - a.width)) {
    if (width <= available + 0.5) break
    hide.add(label.id)
    width -= label.width
  }
  return { hide, overflow: width > available + 0.5 }
}
