import { describe, expect, it } from 'vitest'
import type { RouteLocationNormalized, RouteRecordRedirectOption } from 'vue-router'
import { createAppRouter } from './router'

describe('route table', () => {
  it.each([
    ['/health', '/settings/health'],
    ['/providers', '/extensions/providers'],
    ['/tools', '/extensions/tool-runtime'],
    ['/extensions/overview', '/extensions'],
    ['/settings/extensions', '/extensions/config'],
  ])('%s redirects to %s', (from, to) => {
    expect(
      createAppRouter()
        .getRoutes()
        .find((r) => r.path === from)?.redirect,
    ).toBe(to)
  })

  it('/discovery keeps query and hash', () => {
    const redirect = createAppRouter()
      .getRoutes()
      .find((r) => r.path === '/discovery')?.redirect as Exclude<RouteRecordRedirectOption, string>
    const to = { query: { q: 'x' }, hash: '#top' } as unknown as RouteLocationNormalized
    expect((redirect as (to: RouteLocationNormalized) => unknown)(to)).toEqual({ path: '/settings/discovery', query: { q: 'x' }, hash: '#top' })
  })
})
