// Steers the token sheet from the settings: data-theme (absent = follow the system), the inline
// color-scheme for built-in controls, and compact list rows.
export type ThemeSetting = 'light' | 'dark' | 'system'

export function applyTheme(theme: ThemeSetting, density: 'compact' | 'standard', root: HTMLElement = document.documentElement): void {
  if (theme === 'system') {
    delete root.dataset.theme
    root.style.colorScheme = ''
  } else {
    root.dataset.theme = theme
    root.style.colorScheme = theme
  }
  if (density === 'compact') root.dataset.listDensity = 'compact'
  else delete root.dataset.listDensity
  // The entry page paints a light background inline until the sheet is in; the tokens take over now.
  root.style.background = ''
  if (root.ownerDocument.body) root.ownerDocument.body.style.background = ''
}

// The host's OS on the root element, which picks the font stacks of the faces that host has.
export function applyHostOs(os: string, root: HTMLElement = document.documentElement): void {
  if (os) root.dataset.hostOs = os
  else delete root.dataset.hostOs
}
