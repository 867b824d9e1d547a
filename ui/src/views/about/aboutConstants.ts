// Build values of the About view, the same for every user.
export const REPOSITORY_URL = 'https://github.com/quenfold/quenfold'
export const RELEASES_URL = `${REPOSITORY_URL}/releases/latest`
export const ISSUES_URL = `${REPOSITORY_URL}/issues`
export const PULLS_URL = `${REPOSITORY_URL}/pulls`
export const LICENSE_URL = `${REPOSITORY_URL}/blob/main/LICENSE`
export const LICENSE_ID = 'MIT'
export const TECH_STACK = 'C++20 · GTK 3 · WebKitGTK · Vue 3 · TypeScript'
export const AUTHOR_NAME = 'The Quenfold developers'
export const AUTHOR_URL = 'https://github.com/quenfold'

export const ABOUT_LINKS = [
  { id: 'repository', icon: 'globe', url: REPOSITORY_URL },
  { id: 'releases', icon: 'download', url: RELEASES_URL },
  { id: 'issues', icon: 'bug', url: ISSUES_URL },
  { id: 'pulls', icon: 'link', url: PULLS_URL },
] as const
