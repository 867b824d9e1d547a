import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it } from 'vitest'
import { i18n } from '../i18n'
import TaskCenterHost from './TaskCenterHost.vue'
import { resetTaskCenterForTests, startTask } from '../taskCenter/taskStore'

const tick = () => new Promise((r) => setTimeout(r, 0))

beforeEach(() => {
  localStorage.clear()
  resetTaskCenterForTests()
})
afterEach(() => resetTaskCenterForTests())

// A task's title names its first item with every blank, the one at the end marked as in the list.
it('names the task’s item with its blanks as they are', async () => {
  const w = mount(TaskCenterHost, { global: { plugins: [i18n] }, attachTo: document.body })
  startTask('copy', ['/d/a  (2) ', '/d/b'], '/e  f')
  await tick()
  const title = w.get('.qfd-task-title')
  expect(title.text()).toContain('a  (2) ')
  const name = title.get('.entry-name')
  expect(name.element.textContent).toBe('a  (2) ')
  expect(name.findAll('.name-blank')).toHaveLength(1)
  w.unmount()
})
