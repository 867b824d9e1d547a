// What the skills and MCP panels share: the agent targets (the enabled ones are the harvest sources), the
// project workspaces a deployment can go to, and the choices of project and of harvest agents.
import { computed, ref } from 'vue'
import { aiAgentTargetsList, type AgentTarget } from '../../ipc/ai'
import { projectsWorkspaceList } from '../../ipc/projects'
import { projectOptions, settleHarvestAgents, settleSelectedProject, type ProjectOption } from './aiModel'

export function useDeployTargets() {
  const targets = ref<AgentTarget[]>([])
  const options = ref<ProjectOption[]>([])
  const selectedProject = ref('')
  const selectedAgents = ref<string[]>([])
  const deployMode = ref('junction')
  const enabledTargets = computed(() => targets.value.filter((x) => x.enabled))

  // Fetches both lists and gives the step that applies them, so a panel applies them together with its
  // own collection once every request has answered. Failures give the first error text.
  async function fetch(): Promise<{ apply: () => void; error: string | null }> {
    const [tg, pj] = await Promise.all([aiAgentTargetsList(), projectsWorkspaceList()])
    const error = !tg.ok ? tg.error : !pj.ok ? pj.error : null
    return {
      error,
      apply() {
        if (tg.ok) {
          targets.value = tg.value.agentTargets
          deployMode.value = tg.value.skillDeployMode || 'junction'
        }
        if (pj.ok) {
          const { options: list, activeSlug } = projectOptions(pj.value)
          options.value = list
          selectedProject.value = settleSelectedProject(selectedProject.value, list, activeSlug)
        }
        selectedAgents.value = settleHarvestAgents(selectedAgents.value, targets.value)
      },
    }
  }

  const projectName = (path: string) => options.value.find((o) => o.path === path)?.displayName ?? path

  return { targets, deployMode, enabledTargets, options, selectedProject, selectedAgents, fetch, projectName }
}
