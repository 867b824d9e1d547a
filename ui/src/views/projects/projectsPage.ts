// The state of the projects page and what it does with the back end: loading the list and the chosen
// project's members and notes, selecting a project, its work-group binding and member sync, its member
// folders, its notes, and opening the project or its members elsewhere.
import { computed, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRouter } from 'vue-router'
import { showErrorToast, showInfoToast, showSuccessToast } from '../../components/hosts/toasts'
import { unchangedSince } from '../../composables/useFieldDrafts'
import { copyText } from '../../explorer/panes/clipboardText'
import { applyWorkGroupActivation, liveOpenState, openPathInWorkGroup, openPathsAsTabs, switchWorkGroupForOpen } from '../../explorer/tabs'
import { openPathDefault, type OpenToolEntry } from '../../ipc/openWith'
import { listOpenTools, projectCapableOpenTools } from '../settings/openTools'
import { aiProjectOpenEditor } from '../../ipc/ai'
import { pageSaid, sayBackend, type Said } from '../../ipc/backendText'
import {
  projectsWorkspaceActivate,
  projectsWorkspaceBindWorkGroup,
  projectsWorkspaceContextGet,
  projectsWorkspaceContextSet,
  projectsWorkspaceList,
  projectsWorkspaceMemberAdd,
  projectsWorkspaceMemberList,
  projectsWorkspaceMemberRemove,
} from '../../ipc/projects'
import { workGroupsGet, type WorkGroup } from '../../ipc/workGroups'
import type { MemberEntry } from '../MemberList.vue'
import { bindableWorkGroups, chooseSelection, linksOf, pathsToSync, projectItems, type ProjectItem } from './projectsModel'

// `closeMenus` closes the page's open menu before an action that leaves it.
export function useProjectsPage(closeMenus: () => void) {
  const { t } = useI18n()
  const router = useRouter()

  const projects = ref<ProjectItem[] | null>(null)
  const workGroups = ref<WorkGroup[]>([])
  const selectedSlug = ref<string | null>(null)
  const activeSlug = ref<string | null>(null)
  const loading = ref(false)
  // The last failure: the back end's text said in words (its own text under Details).
  const error = ref<Said | null>(null)
  const openTools = ref<OpenToolEntry[]>([])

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

  // ---- binding and members ---------------------------------------------------------------------------

  async function bindChanged(): Promise<void> {
    error.value = null
    const p = selected.value
    if (!p) return
    const choice = bindChoice.value.trim()
    const r = await projectsWorkspaceBindWorkGroup(p.id, choice || null)
    if (!r.ok) {
      bindChoice.value = p.workGroupId ?? ''
      return showError(r.error)
    }
    await fullLoad()
    bindChoice.value = selected.value?.workGroupId ?? ''
    showSuccessToast(bindChoice.value ? t('projects.noticeBound') : t('projects.noticeUnbound'))
  }

  async function syncMembers(): Promise<void> {
    error.value = null
    const p = selected.value
    if (!p || syncing.value) return
    if (!p.workGroupId) return void showInfoToast(t('projects.errorUnbound'))
    const group = workGroups.value.find((g) => g.id === p.workGroupId)
    const memberPaths = group?.memberPaths ?? []
    if (!memberPaths.length) return void showInfoToast(t('projects.syncMembersEmpty'))
    const todo = pathsToSync(memberPaths, p.workspaceLinks)
    if (!todo.length) return void showInfoToast(t('projects.syncMembersNone'))
    syncing.value = true
    try {
      let count = 0
      let completed = true
      // A member folder that is gone is named and skipped; the others are still linked.
      const missing: string[] = []
      for (const path of todo) {
        const r = await projectsWorkspaceMemberAdd(p.id, path, null)
        if (r.ok) count++
        else if (r.error.includes('PROJECT_MEMBER_TARGET_INVALID')) missing.push(path)
        else if (!r.error.includes('PROJECT_MEMBER_EXISTS')) {
          showError(r.error, true)
          completed = false
          break
        }
      }
      if (missing.length) showError(pageSaid(t('projects.syncMembersMissing', { paths: missing.map((m) => `“${m}”`).join(', ') })), true)
      if (completed && (count || !missing.length)) showSuccessToast(t('projects.syncMembersDone', { count }))
    } finally {
      await reloadDetails()
      syncing.value = false
    }
  }

  async function openMember(path: string): Promise<void> {
    error.value = null
    closeMenus()
    const failure = await openPathInWorkGroup(selected.value?.workGroupId ?? null, path)
    if (failure) return showSwitchFailure(failure)
    await router.push('/navigator').catch(() => {})
  }

  async function copyPath(path: string): Promise<void> {
    closeMenus()
    if (await copyText(path)) showSuccessToast(t('contextMenu.copiedPath'))
    else showErrorToast(t('contextMenu.opFailed'))
  }

  async function removeMember(name: string): Promise<void> {
    error.value = null
    const p = selected.value
    if (!p) return
    const r = await projectsWorkspaceMemberRemove(p.id, name)
    if (!r.ok) return showError(r.error)
    await reloadDetails()
  }

  async function addMember(): Promise<void> {
    error.value = null
    const p = selected.value
    const path = memberPath.value.trim()
    if (!p || !path) return
    // A path typed while this one was being added stays in the field.
    const untouched = unchangedSince(() => memberPath.value)
    const r = await projectsWorkspaceMemberAdd(p.id, path, null)
    if (!r.ok) return showError(r.error)
    if (untouched()) memberPath.value = ''
    await reloadDetails()
  }

  async function saveContext(): Promise<void> {
    error.value = null
    const p = selected.value
    if (!p) return
    const text = contextText.value
    const r = await projectsWorkspaceContextSet(p.id, text)
    if (!r.ok) return showError(r.error)
    p.context = text
    showSuccessToast(t('projects.noticeContextSaved'))
  }

  // ---- the header buttons ----------------------------------------------------------------------------

  async function openAllMembers(): Promise<void> {
    error.value = null
    const p = selected.value
    if (!p) return
    const r = await projectsWorkspaceMemberList(p.id)
    if (!r.ok) return showError(r.error)
    const paths = (r.value ?? []).map((m) => m.openPath).filter((x) => !!x && x.trim())
    if (!paths.length) return void showInfoToast(t('projects.noticeNoLinks'))
    const failure = await switchWorkGroupForOpen(p.workGroupId)
    if (failure) return showSwitchFailure(failure)
    await openPathsAsTabs(paths)
    showSuccessToast(t('projects.noticeOpened', { count: paths.length }))
    await router.push('/navigator').catch(() => {})
  }

  async function openWorkspaceFolder(): Promise<void> {
    error.value = null
    const p = selected.value
    if (!p?.path) return
    closeMenus()
    const failure = await openPathInWorkGroup(p.workGroupId, p.path)
    if (failure) return showSwitchFailure(failure)
    await router.push('/navigator').catch(() => {})
    showSuccessToast(t('projects.noticeOpenedWorkspace'))
  }

  async function openInSystem(path: string): Promise<void> {
    error.value = null
    closeMenus()
    const r = await openPathDefault(path)
    if (!r.ok) return showError(sayBackend(r.error, 'projects', 'projects.openWorkspaceFailed'))
    if (!r.value?.success) return showError(sayBackend(r.value?.error, 'projects', 'projects.openWorkspaceFailed'))
    showSuccessToast(t('projects.noticeOpenedInSystemExplorer'))
  }

  async function openInTool(tool: OpenToolEntry): Promise<void> {
    error.value = null
    const p = selected.value
    closeMenus()
    if (!p?.path) return
    const r = await aiProjectOpenEditor(p.path, tool.id)
    if (!r.ok) return showError(sayBackend(r.error, 'projects', 'projects.openEditorFailed'))
    if (!r.value?.success) return showError(sayBackend(r.value?.error, 'projects', 'projects.openEditorFailed'))
    showSuccessToast(t('projects.noticeOpenedEditor', { ide: tool.name || r.value.ideId || tool.id, mode: r.value.mode ?? '' }))
  }

  async function loadOpenTools(): Promise<void> {
    const r = await listOpenTools()
    openTools.value = r.ok ? projectCapableOpenTools(r.value) : []
  }

  const members = computed<MemberEntry[]>(() =>
    (selected.value?.workspaceLinks ?? []).map((link) => ({ id: link.id, caption: link.label || link.path, path: link.path })),
  )

  return {
    projects,
    workGroups,
    selectedSlug,
    activeSlug,
    loading,
    error,
    openTools,
    bindChoice,
    memberPath,
    contextText,
    syncing,
    sidePanelShown,
    selected,
    bindable,
    showError,
    fullLoad,
    selectProject,
    bindChanged,
    syncMembers,
    openMember,
    copyPath,
    removeMember,
    addMember,
    saveContext,
    openAllMembers,
    openWorkspaceFolder,
    openInSystem,
    openInTool,
    loadOpenTools,
    members,
  }
}
