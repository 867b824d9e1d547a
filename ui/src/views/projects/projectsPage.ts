// The state of the projects page and what it does with the back end: loading the list and the chosen
// project's members and notes, and selecting a project (the binding, the members and the notes are in
// projectMembers.ts, opening the project or its members elsewhere in projectOpening.ts).
import { computed, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRouter } from 'vue-router'
import { showErrorToast, showInfoToast } from '../../components/hosts/toasts'
import { applyWorkGroupActivation, liveOpenState } from '../../explorer/tabs'
import { pageSaid, sayBackend, type Said } from '../../ipc/backendText'
import { projectsWorkspaceActivate, projectsWorkspaceContextGet, projectsWorkspaceList, projectsWorkspaceMemberList } from '../../ipc/projects'
import { workGroupsGet, type WorkGroup } from '../../ipc/workGroups'
import { useProjectMembers } from './projectMembers'
import { useProjectOpening } from './projectOpening'
import { bindableWorkGroups, chooseSelection, linksOf, projectItems, type ProjectItem } from './projectsModel'

// `closeMenus` closes the page's open menu before an action that leaves it.
export function useProjectsPage(closeMenus: () => void) {
  const page = useProjectsState()
  return { ...page, ...useProjectMembers(page, closeMenus), ...useProjectOpening(page, closeMenus) }
}

export type ProjectsState = ReturnType<typeof useProjectsState>

// The page's shared state, its feedback and its loading and selecting.
function useProjectsState() {
  const { t } = useI18n()
  const router = useRouter()

  const projects = ref<ProjectItem[] | null>(null)
  const workGroups = ref<WorkGroup[]>([])
  const selectedSlug = ref<string | null>(null)
  const activeSlug = ref<string | null>(null)
  const loading = ref(false)
  // The last failure: the back end's text said in words (its own text under Details).
  const error = ref<Said | null>(null)

  const bindChoice = ref('')
  const memberPath = ref('')
  const contextText = ref('')
  const syncing = ref(false)
  const sidePanelShown = ref(true)

  const selected = computed(() => projects.value?.find((p) => p.id === selectedSlug.value) ?? null)
  const bindable = computed(() => bindableWorkGroups(workGroups.value))

  // ---- feedback --------------------------------------------------------------------------------------

  // A back-end failure (a text) or the page's own sentence (a Said). The page's error line speaks of the last
  // action only: each action clears it when it starts.
  function showError(failure: string | Said, toast = false): void {
    error.value = typeof failure === 'string' ? sayBackend(failure, 'projects') : failure
    if (toast) showErrorToast(error.value)
  }

  function announceNotice(paths: readonly string[] | undefined): void {
    if (paths?.length) showInfoToast(t('workGroups.softSync', { paths: paths.join(', ') }))
  }

  function showSwitchFailure(code: string): void {
    showError(code === 'REQUIRE_SAVE_PROMPT' ? pageSaid(t('workGroups.errorSavePrompt')) : code, true)
  }

  // ---- loading ---------------------------------------------------------------------------------------

  async function loadDetails(slug: string): Promise<void> {
    const [members, context] = await Promise.all([projectsWorkspaceMemberList(slug), projectsWorkspaceContextGet(slug)])
    if (!members.ok) throw new Error(members.error)
    if (!context.ok) throw new Error(context.error)
    const item = projects.value?.find((p) => p.id === slug)
    if (!item) return
    item.workspaceLinks = linksOf(Array.isArray(members.value) ? members.value : [])
    item.context = typeof context.value === 'string' ? context.value : ''
  }

  // The members of a project that is not shown, for its summary line; a failure keeps what it had.
  async function loadMemberCount(item: ProjectItem): Promise<void> {
    const r = await projectsWorkspaceMemberList(item.id)
    if (r.ok && Array.isArray(r.value)) item.workspaceLinks = linksOf(r.value)
  }

  async function fullLoad(wanted?: string | null): Promise<void> {
    loading.value = true
    error.value = null
    // Context typed and not saved yet stays while the page is read again, as long as the same project is shown.
    const shownSlug = selectedSlug.value
    const savedContext = selected.value?.context ?? ''
    try {
      const [list, groups] = await Promise.all([projectsWorkspaceList(), workGroupsGet()])
      if (!list.ok) throw new Error(list.error)
      if (!groups.ok) throw new Error(groups.error)
      workGroups.value = groups.value.workGroups ?? []
      // Members of the projects loaded before stay until their list is read again, so no summary line
      // says "0 members" for a project that has some.
      projects.value = projectItems(list.value, projects.value ?? []).map((p) => ({ ...p, context: '' }))
      activeSlug.value = list.value.activeSlug
      selectedSlug.value = chooseSelection(wanted ?? selectedSlug.value, projects.value, list.value.activeSlug)
      const others = projects.value.filter((p) => p.id !== selectedSlug.value).map((p) => loadMemberCount(p))
      if (selectedSlug.value) await loadDetails(selectedSlug.value)
      await Promise.all(others)
      bindChoice.value = selected.value?.workGroupId ?? ''
      if (selectedSlug.value !== shownSlug || contextText.value === savedContext) contextText.value = selected.value?.context ?? ''
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e))
    } finally {
      loading.value = false
    }
  }

  async function reloadDetails(): Promise<void> {
    const slug = selectedSlug.value
    if (!slug) return
    try {
      await loadDetails(slug)
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e))
    }
  }

  // ---- selecting -------------------------------------------------------------------------------------

  async function selectProject(slug: string): Promise<void> {
    error.value = null
    selectedSlug.value = slug
    bindChoice.value = selected.value?.workGroupId ?? ''
    const r = await projectsWorkspaceActivate(slug, liveOpenState())
    if (!r.ok) return showError(r.error)
    activeSlug.value = r.value.index?.activeProject?.slug ?? slug
    try {
      await loadDetails(slug)
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e))
    }
    contextText.value = selected.value?.context ?? ''
    try {
      const notice = await applyWorkGroupActivation(r.value.silentSwitch)
      announceNotice(notice?.openedMemberPaths)
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e))
    }
  }

  return {
    t,
    router,
    projects,
    workGroups,
    selectedSlug,
    activeSlug,
    loading,
    error,
    bindChoice,
    memberPath,
    contextText,
    syncing,
    sidePanelShown,
    selected,
    bindable,
    showError,
    announceNotice,
    showSwitchFailure,
    fullLoad,
    reloadDetails,
    selectProject,
  }
}
