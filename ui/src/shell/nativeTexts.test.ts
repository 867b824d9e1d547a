import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { catalogs, i18n } from '../i18n'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { startNativeTexts } from './nativeTexts'

afterEach(() => {
  setTransportForTests(null)
  i18n.global.locale.value = 'en'
})

describe('native texts', () => {
  it('hands the tray its words at start and again in the language chosen later', async () => {
    const sent: unknown[] = []
    const fake = fakeTransport({}, { 'window.setNativeTexts': (args: unknown) => (sent.push(args), ok(null)) })
    setTransportForTests(fake.transport)
    i18n.global.locale.value = 'en'
    const stop = startNativeTexts()
    await nextTick()
    i18n.global.locale.value = 'de'
    await nextTick()
    stop()
    i18n.global.locale.value = 'fr'
    await nextTick()
    const de = catalogs.de.contextMenu as Record<string, string>
    expect(de.openWith).not.toBe('Open with')
    expect(sent).toEqual([
      { openWindow: 'Open window', checkForUpdates: 'Check for updates', updateTo: 'Update to v{version}', quit: 'Quit', open: 'Open', openWith: 'Open with' },
      {
        openWindow: 'Fenster öffnen',
        checkForUpdates: 'Nach Updates suchen',
        updateTo: 'Auf v{version} aktualisieren',
        quit: 'Beenden',
        open: de.open,
        openWith: de.openWith,
      },
    ])
  })
})
