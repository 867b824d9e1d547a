// The names under which the examples of the first start are stored. They were written once, in the
// language of that start, and the user may have renamed them since: a tour names them as the lists show
// them, and only where one is gone by the name the examples have in the interface language.
import { projectsWorkspaceList } from '../ipc/projects'
import { workGroupsGet } from '../ipc/workGroups'
import type { ExampleNames } from './registry'

// The ids the first start gives its examples.
export const EXAMPLE_WORK_GROUP_ID = 'work-group-example-1'
export const EXAMPLE_PROJECT_SLUGS = ['example-project-1', 'example-project-2'] as const

export type Translate = (key: string) => string

// The parameters of a step's body that names the examples.
export async function exampleNameParams(names: ExampleNames, t: Translate): Promise<Record<string, string>> {
  if (names === 'exampleWorkGroup') {
    const r = await workGroupsGet()
    const stored = r.ok ? r.value?.workGroups?.find((g) => g.id === EXAMPLE_WORK_GROUP_ID)?.name : undefined
    return { name: stored || t('tour.workGroups.exampleName') }
  }
  const r = await projectsWorkspaceList()
  const workspaces = r.ok && Array.isArray(r.value?.workspaces) ? r.value.workspaces : []
  const nameOf = (slug: string, fallbackKey: string) => workspaces.find((w) => w.project?.slug === slug)?.project.displayName || t(fallbackKey)
  return { first: nameOf(EXAMPLE_PROJECT_SLUGS[0], 'tour.projects.exampleFirst'), second: nameOf(EXAMPLE_PROJECT_SLUGS[1], 'tour.projects.exampleSecond') }
}

// What a step shows before the stored names have been read.
export function fallbackNameParams(names: ExampleNames, t: Translate): Record<string, string> {
  return names === 'exampleWorkGroup'
    ? { name: t('tour.workGroups.exampleName') }
    : { first: t('tour.projects.exampleFirst'), second: t('tour.projects.exampleSecond') }
}
