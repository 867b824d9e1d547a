// The boot loads the shortcut overrides through the registry; a failure leaves the defaults.
export { loadShortcutOverrides, shortcutOverrides } from '../shortcuts/registry'
