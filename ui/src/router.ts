import { createRouter, createWebHistory } from 'vue-router'
import NavigatorView from './views/navigator/NavigatorView.vue'
import PlaceholderView from './views/common/PlaceholderView.vue'

export function createAppRouter() {
  return createRouter({
    history: createWebHistory(),
    routes: [
      { path: '/', redirect: '/navigator' },
      { path: '/navigator', name: 'navigator', component: NavigatorView },
      { path: '/projects', component: PlaceholderView, props: { area: 'Projects' } },
      { path: '/extensions', component: PlaceholderView, props: { area: 'Extensions' } },
      { path: '/settings/:section*', component: PlaceholderView, props: { area: 'Settings' } },
      { path: '/:unknown(.*)*', redirect: '/navigator' },
    ],
  })
}
