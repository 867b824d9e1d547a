import { createRouter, createWebHistory } from 'vue-router'
import NavigatorView from './views/navigator/NavigatorView.vue'

// Pages arrive with their views; a path without a page goes to the explorer.
export function createAppRouter() {
  return createRouter({
    history: createWebHistory('/'),
    routes: [
      { path: '/', redirect: '/navigator' },
      { path: '/health', redirect: '/settings/health' },
      { path: '/discovery', redirect: (to) => ({ path: '/settings/discovery', query: to.query, hash: to.hash }) },
      { path: '/providers', redirect: '/extensions/providers' },
      { path: '/tools', redirect: '/extensions/tool-runtime' },
      { path: '/extensions/overview', redirect: '/extensions' },
      { path: '/settings/extensions', redirect: '/extensions/config' },
      { path: '/navigator', name: 'navigator', component: NavigatorView },
      { path: '/settings', name: 'settings', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/settings/discovery', name: 'discovery', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/settings/file-types', name: 'settings-file-types', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/settings/shortcuts', name: 'settings-shortcuts', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/settings/favorites', name: 'settings-favorites', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/settings/open-tools', name: 'settings-open-tools', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/extensions', name: 'extensions', component: () => import('./views/extensions/ExtensionsView.vue') },
      ...['installed', 'store', 'providers', 'config', 'tool-runtime', 'knowledge'].map((id) => ({
        path: `/extensions/${id}`,
        name: `extensions-${id}`,
        component: () => import('./views/extensions/ExtensionsView.vue'),
      })),
      { path: '/settings/health', name: 'settings-health', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/settings/about', name: 'settings-about', component: () => import('./views/settings/SettingsView.vue') },
      { path: '/help', name: 'help', component: () => import('./views/help/HelpView.vue') },
      // The knowledge page is part of the program; the knowledge pack's route to it lands here too.
      { path: '/knowledge', name: 'knowledge', component: () => import('./views/knowledge/KnowledgeView.vue') },
      { path: '/work-groups', name: 'work-groups', component: () => import('./views/workGroups/WorkGroupsView.vue') },
      { path: '/projects', name: 'projects', component: () => import('./views/projects/ProjectsView.vue') },
      { path: '/ai', name: 'ai', component: () => import('./views/ai/AiView.vue') },
      { path: '/:unknown(.*)*', name: 'unknown', redirect: '/navigator' },
    ],
  })
}
