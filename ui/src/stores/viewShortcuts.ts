// The shell's shortcuts that open a view: global search, settings, the shortcut list and work groups.
import { nextTick, ref } from 'vue'
import type { Router } from 'vue-router'

// The global search shortcut asks the search view to focus its box; the view takes the request once.
export const globalSearchFocusRequests = ref(0)
let focusPending = false

export function consumeGlobalSearchFocus(): boolean {
  const pending = focusPending
  focusPending = false
  return pending
}

const WORK_GROUPS_HEADING = 'qfd-work-groups-heading'

async function openUnlessShown(router: Router, path: string): Promise<void> {
  if (router.currentRoute.value.path !== path) await router.push(path).catch(() => undefined)
}

export function viewShortcutHandlers(router: Router): Record<string, () => void> {
  return {
    'discovery.globalSearch': () => {
      focusPending = true
      globalSearchFocusRequests.value++
      void openUnlessShown(router, '/settings/discovery')
    },
    'view.settings': () => void openUnlessShown(router, '/settings'),
    'view.shortcuts': () => void openUnlessShown(router, '/settings/shortcuts'),
    'view.work-groups': () =>
      void openUnlessShown(router, '/work-groups').then(async () => {
        // The page comes as its own script: its title takes the focus once it is rendered (the active
        // group's title when it has loaded, else the page heading).
        const title = () => document.getElementById('work-groups-page-title') ?? document.getElementById(WORK_GROUPS_HEADING)
        for (let i = 0; i < 100 && !title(); i++) await new Promise((r) => setTimeout(r, 50))
        await nextTick()
        title()?.focus({ preventScroll: true })
      }),
  }
}
