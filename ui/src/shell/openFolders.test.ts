import { afterEach, describe, expect, it } from 'vitest'
import { setTransportForTests } from '../ipc/client'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { startOpenFolders } from './openFolders'

afterEach(() => setTransportForTests(null))

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

// A back end whose queue the test fills; each take empties it.
function host(initial: string[]) {
  let queue = [...initial]
  const fake = fakeTransport(
    {},
    {
      'app.takeOpenFolders': () => {
        const taken = queue
        queue = []
        return ok(taken)
      },
    },
  )
  setTransportForTests(fake.transport)
  return { ...fake, hand: (folders: string[]) => (queue = queue.concat(folders)) }
}

function opener() {
  const opened: string[] = []
  let release: () => void = () => {}
  const saved = new Promise<void>((resolve) => (release = resolve))
  return {
    opened,
    release: () => release(),
    ready: () => saved,
    open: async (path: string) => {
      if (path === '/fails') throw new Error('unlistable')
      opened.push(path)
    },
  }
}

describe('folders from the command line', () => {
  it("opens this start's folders in order once the saved tabs are back, byte for byte", async () => {
    const { calls } = host(['/srv/a b', '/fails', '/home/u/line\nbreak '])
    const o = opener()
    const stop = startOpenFolders(o)
    await flush()
    expect(calls).toEqual(['shell:app.takeOpenFolders'])
    expect(o.opened).toEqual([])
    o.release()
    await flush()
    expect(o.opened).toEqual(['/srv/a b', '/home/u/line\nbreak '])
    stop()
  })

  it('takes the folders a later start hands over when told, and only then', async () => {
    const { calls, emit, hand } = host([])
    const o = opener()
    o.release()
    const stop = startOpenFolders(o)
    await flush()
    hand(['/data'])
    emit('app-update:tray-check', null)
    await flush()
    expect(o.opened).toEqual([])
    emit('app:open-folders', null)
    emit('app:open-folders', null)
    await flush()
    expect(o.opened).toEqual(['/data'])
    expect(calls.filter((c) => c === 'shell:app.takeOpenFolders')).toHaveLength(3)
    stop()
    hand(['/later'])
    emit('app:open-folders', null)
    await flush()
    expect(o.opened).toEqual(['/data'])
  })

  it('opens nothing when the back end has no answer', async () => {
    setTransportForTests(fakeTransport({}).transport)
    const o = opener()
    o.release()
    const stop = startOpenFolders(o)
    await flush()
    expect(o.opened).toEqual([])
    stop()
  })
})
