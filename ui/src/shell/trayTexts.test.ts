import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { i18n } from '../i18n'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { startTrayTexts } from './trayTexts'

afterEach(() => {
  setTransportForTests(null)
  i18n.global.locale.value = 'en'
})

describe('tray texts', () => {
  it('hands the tray its words at start and again in the language chosen later', async () => {
    const sent: unknown[] = []
    const fake = fakeTransport({}, { 'tray.setTexts': (args: unknown) => (sent.push(args), ok(null)) })
    setTransportForTests(fake.transport)
    i18n.global.locale.value = 'en'
    const stop = startTrayTexts()
    await nextTick()
    i18n.global.locale.value = 'de'
    await nextTick()
    stop()
    i18n.global.locale.value = 'fr'
    await nextTick()
    expect(sent).toEqual([
      { openWindow: 'Open window', checkForUpdates: 'Check for updates', updateTo: 'Update to v{version}', quit: 'Quit' },
      { openWindow: 'Fenster öffnen', checkForUpdates: 'Nach Updates suchen', updateTo: 'Auf v{version} aktualisieren', quit: 'Beenden' },
    ])
  })
})
