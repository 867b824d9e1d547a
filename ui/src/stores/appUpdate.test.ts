import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { answerConfirm, confirmState } from '../components/hosts/dialogs'
import { setTransportForTests, type IpcResult } from '../ipc/client'
import type { UpdateStatus } from '../ipc/appUpdate'
import { fakeTransport, ok } from '../testing/fakeTransport'
import {
  checkForUpdates,
  installUpdate,
  lastUpdateStatus,
  onTrayUpdateCheck,
  resetUpdateClientForTests,
  setUpdateAutoCheck,
  startUpdateAutoCheck,
  updateAutoCheckEnabled,
  updateError,
  updateInstallError,
  updateInstalling,
} from './appUpdate'
import { resetSettingsCacheForTests } from './settingsCache'

const status = (over: Partial<UpdateStatus> = {}): UpdateStatus => ({
  state: 'available',
  currentVersion: '0.5.0',
  version: '0.6.0',
  notes: '',
  notesUrl: '',
  pubDate: '',
  sourceHost: 'github',
  manifestUrl: '',
  sourceHosts: ['github'],
  runningSidecars: [],
  installSupported: true,
  ...over,
})

const labels = {
  confirmTitle: 'Update?',
  confirmIntro: 'intro',
  confirmApp: 'Quenfold itself',
  sidecarName: (id: string) => `Background service ${id}`,
  confirmFootNote: 'note',
  confirmOk: 'OK',
  cancelLabel: 'Cancel',
}

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

afterEach(() => {
  setTransportForTests(null)
  resetUpdateClientForTests()
  resetSettingsCacheForTests()
  vi.useRealTimers()
})

describe('update client', () => {
  let checks: Array<ReturnType<typeof deferred<IpcResult<unknown>>>>
  let installs: unknown[]
  let settings: Record<string, unknown>
  let saveFails = false
  beforeEach(() => {
    checks = []
    installs = []
    settings = {}
    saveFails = false
    const { transport } = fakeTransport({
      app_update_check: () => {
        const d = deferred<IpcResult<unknown>>()
        checks.push(d)
        return d.promise
      },
      app_update_install: (args) => {
        installs.push(args)
        return { ok: false, error: 'spawn installer /x: denied' }
      },
      settings_get: () => ok({ version: 1, values: { ...settings } }),
      settings_set: (args) => {
        if (saveFails) return { ok: false, error: 'disk full' }
        Object.assign(settings, (args as { patch: object }).patch)
        return ok({ version: 1, values: { ...settings } })
      },
    })
    setTransportForTests(transport)
  })

  it('shares a running check and keeps a visible error through a failed silent one', async () => {
    const first = checkForUpdates({ silent: true })
    const second = checkForUpdates({ silent: false }) // the running silent check answers both
    expect(checks).toHaveLength(1)
    checks[0].resolve({ ok: false, error: 'unreachable' })
    expect(await first).toBeNull()
    expect(await second).toBeNull()
    expect(updateError.value).toBeNull() // it was silent

    const visible = checkForUpdates()
    checks[1].resolve({ ok: false, error: '所有更新源都不可达（已尝试 github / oss）' })
    await visible
    expect(updateError.value).toBe('所有更新源都不可达（已尝试 github / oss）')
    const silentFail = checkForUpdates({ silent: true })
    checks[2].resolve({ ok: false, error: 'again' })
    await silentFail
    expect(updateError.value).toBe('所有更新源都不可达（已尝试 github / oss）')
    const silentOk = checkForUpdates({ silent: true })
    checks[3].resolve(ok(status()))
    await silentOk
    expect(updateError.value).toBeNull()
    expect(lastUpdateStatus.value?.version).toBe('0.6.0')
  })

  it('confirms an installation listing the app and its sidecars, and shows a failure', async () => {
    lastUpdateStatus.value = status({ state: 'upToDate' })
    expect(await installUpdate(labels)).toBe(false)
    expect(confirmState.request).toBeNull()

    lastUpdateStatus.value = status({
      runningSidecars: [
        { id: 'kb', packId: 'k', pid: 1 },
        { id: 'gw', packId: 'g', pid: 2 },
      ],
    })
    const refused = installUpdate(labels)
    await Promise.resolve()
    expect(confirmState.request?.bullets).toEqual(['Quenfold itself', 'Background service kb', 'Background service gw'])
    answerConfirm(false)
    expect(await refused).toBe(false)
    expect(installs).toHaveLength(0)

    // Where the program stays open (the package goes to the desktop's installer) it is not listed.
    const staying = installUpdate({ ...labels, confirmApp: '' })
    await Promise.resolve()
    expect(confirmState.request?.bullets).toEqual(['Background service kb', 'Background service gw'])
    answerConfirm(false)
    expect(await staying).toBe(false)

    const accepted = installUpdate(labels)
    await Promise.resolve()
    answerConfirm(true)
    expect(await accepted).toBe(false)
    expect(installs).toEqual([{ version: '0.6.0' }])
    // A failed installation is told apart from a failed check.
    expect(updateInstallError.value).toBe('spawn installer /x: denied')
    expect(updateError.value).toBeNull()
    expect(updateInstalling.value).toBe(false)
  })

  it('schedules silent checks only when the setting is not false', async () => {
    vi.useFakeTimers()
    const stop = startUpdateAutoCheck()
    await vi.advanceTimersByTimeAsync(29_999)
    expect(checks).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(checks).toHaveLength(1)
    checks[0].resolve(ok(status()))
    await vi.advanceTimersByTimeAsync(86_400_000)
    expect(checks).toHaveLength(2)
    stop()
    checks[1].resolve(ok(status()))
    await vi.advanceTimersByTimeAsync(86_400_000)
    expect(checks).toHaveLength(2)

    resetSettingsCacheForTests()
    settings['update.autoCheck'] = false
    const stopOff = startUpdateAutoCheck()
    await vi.advanceTimersByTimeAsync(40_000)
    expect(checks).toHaveLength(2)
    stopOff()
  })

  it('saves the switch and leaves it when the save fails', async () => {
    expect(await setUpdateAutoCheck(false)).toBe(false)
    expect(updateAutoCheckEnabled.value).toBe(false)
    saveFails = true
    await expect(setUpdateAutoCheck(true)).rejects.toThrow('disk full')
    expect(updateAutoCheckEnabled.value).toBe(false)
  })

  it('runs a visible check from the tray and opens About unless it is shown', async () => {
    const pushed: string[] = []
    const onAbout = onTrayUpdateCheck(
      () => '/settings/about',
      (p) => pushed.push(p),
    )
    checks[0].resolve({ ok: false, error: 'offline' })
    await onAbout
    expect(updateError.value).toBe('offline')
    expect(pushed).toEqual([])
    const elsewhere = onTrayUpdateCheck(
      () => '/navigator',
      (p) => pushed.push(p),
    )
    checks[1].resolve(ok(status()))
    await elsewhere
    expect(pushed).toEqual(['/settings/about'])
  })
})
