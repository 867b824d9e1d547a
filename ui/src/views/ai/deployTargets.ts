// What the skills and MCP panels share: the agent targets (the enabled ones are the harvest sources), the
// project workspaces a deployment can go to, and the choices of project and of harvest agents.
import { computed, inject, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { routerKey } from 'vue-router'
import { aiAgentTargetsList, aiProjectAiGet, type AgentTarget } from '../../ipc/ai'
import { projectsWorkspaceList } from '../../ipc/projects'
import { agentName, projectOptions, settleHarvestAgents, settleSelectedProject, type ProjectOption } from '../../ai/aiModel'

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

  // A deployment to a project that found no agent (the back end's `noneCode`) is about the project's own
  // agent set, not about the Agent Targets: it is empty, or every agent in it is switched off centrally.
  // The text says which, and where to change it; null for any other error.
  const { t } = useI18n()
  async function projectAgentsProblem(error: string, noneCode: string, path: string): Promise<string | null> {
    if (!error.includes(noneCode)) return null
    const project = projectName(path)
    const doc = await aiProjectAiGet(path)
    const chosen = doc.ok ? doc.value.enabledAgentIds : []
    if (chosen.length) {
      const agents = chosen.map((id) => agentName(id, targets.value)).join(', ')
      return t('ai.project.errorAgentsOff', { project, agents })
    }
    return t('ai.project.errorNoAgents', { project })
  }

  // The projects page with the project shown, where its agents are chosen.
  const router = inject(routerKey, null)
  function openProject(path: string): void {
    const slug = options.value.find((o) => o.path === path)?.slug
    if (router && slug) void router.push({ name: 'projects', query: { slug } }).catch(() => {})
  }

  return { targets, deployMode, enabledTargets, options, selectedProject, selectedAgents, fetch, projectName, projectAgentsProblem, openProject }
}
