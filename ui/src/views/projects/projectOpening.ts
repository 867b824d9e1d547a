// Opening the chosen project or its members elsewhere: all members as tabs, the workspace folder in the
// explorer, a path in the system's file manager, the workspace in an editor.
import { ref } from 'vue'
import { showInfoToast, showSuccessToast } from '../../components/hosts/toasts'
import { openPathInWorkGroup, openPathsAsTabs, switchWorkGroupForOpen } from '../../explorer/tabs'
import { aiProjectOpenEditor } from '../../ipc/ai'
import { sayBackend } from '../../ipc/backendText'
import { openPathDefault, type OpenToolEntry } from '../../ipc/openWith'
import { projectsWorkspaceMemberList } from '../../ipc/projects'
import { listOpenTools, projectCapableOpenTools } from '../settings/openTools'
import type { ProjectsState } from './projectsPage'

export function useProjectOpening(page: ProjectsState, closeMenus: () => void) {
  const { t, router, error, selected, showError, showSwitchFailure } = page
  const openTools = ref<OpenToolEntry[]>([])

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

  return { openTools, openAllMembers, openWorkspaceFolder, openInSystem, openInTool, loadOpenTools }
}
