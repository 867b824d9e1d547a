import { flushPromises } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { createSaveLanes, unchangedSince, useFieldDrafts } from './useFieldDrafts'

// A save that answers when the test says so.
function controlled() {
  let answer: (ok: boolean) => void = () => undefined
  const promise = new Promise<void>((resolve, reject) => (answer = (ok) => (ok ? resolve() : reject(new Error('refused')))))
  return { promise, answer }
}

describe('useFieldDrafts', () => {
  it('keeps typing that came after a save was sent, and gives the box back to the stored value otherwise', async () => {
    const drafts = useFieldDrafts()
    drafts.typed('k', 'ab')
    const first = controlled()
    const firstDone = drafts.commit('k', 'ab', () => first.promise)
    drafts.typed('k', 'abc')
    first.answer(true)
    await firstDone
    expect(drafts.shown('k', 'ab')).toBe('abc')

    const second = controlled()
    const secondDone = drafts.commit('k', 'abc', () => second.promise)
    expect(drafts.saving('k')).toBe(true)
    second.answer(false)
    await expect(secondDone).rejects.toThrow('refused')
    expect(drafts.shown('k', 'ab')).toBe('ab')
    expect(drafts.saving('k')).toBe(false)
  })

  it('drops a draft when the box is left with nothing to save, but not while its save is out', async () => {
    const drafts = useFieldDrafts()
    drafts.typed('k', 'x')
    drafts.left('k')
    expect(drafts.shown('k', 'stored')).toBe('stored')
    const save = controlled()
    const done = drafts.commit('k', 'y', () => save.promise)
    drafts.typed('k', 'yz')
    drafts.left('k')
    expect(drafts.shown('k', 'stored')).toBe('yz')
    save.answer(true)
    await done
    expect(drafts.shown('k', 'y')).toBe('yz')
  })
})

describe('createSaveLanes', () => {
  it('runs the saves of one lane one after another, also after a failure, and lanes side by side', async () => {
    const lanes = createSaveLanes()
    const started: string[] = []
    const saves = new Map<string, ReturnType<typeof controlled>>()
    const save = (name: string) => () => {
      started.push(name)
      const c = controlled()
      saves.set(name, c)
      return c.promise
    }
    const a1 = lanes.run('a', save('a1'))
    const a2 = lanes.run('a', save('a2'))
    void lanes.run('b', save('b1'))
    await flushPromises()
    expect(started).toEqual(['a1', 'b1'])
    expect(lanes.busy('a')).toBe(true)
    saves.get('a1')!.answer(false)
    await expect(a1).rejects.toThrow('refused')
    await flushPromises()
    expect(started).toEqual(['a1', 'b1', 'a2'])
    saves.get('a2')!.answer(true)
    await a2
    await flushPromises()
    expect(lanes.busy('a')).toBe(false)
    expect(lanes.busy('b')).toBe(true)
  })
})

describe('unchangedSince', () => {
  it('tells whether a field still holds what it held, also for a form of several fields', () => {
    const form = { name: 'a', url: 'u' }
    const untouched = unchangedSince(() => form)
    expect(untouched()).toBe(true)
    form.url = 'u2'
    expect(untouched()).toBe(false)
  })
})
