import { createRouter, createWebHistory } from 'vue-router'
import NavigatorView from './views/navigator/NavigatorView.vue'

// Pages arrive with their views; a path without a page goes to the explorer.
export function createAppRouter() {
  return createRouter({
    history: createWebHistory('/'),
    routes: [
      { path: '/', redirect: '/navigator' },
      { path: '/navigator', name: 'navigator', component: NavigatorView },
      { path: '/help', name: 'help', component: () => import('./views/help/HelpView.vue') },
      { path: '/:unknown(.*)*', name: 'unknown', redirect: '/navigator' },
    ],
  })
}
