// The chosen project's work-group binding and member sync, its member folders and its notes.
import { computed } from 'vue'
import { showErrorToast, showInfoToast, showSuccessToast } from '../../components/hosts/toasts'
import { unchangedSince } from '../../composables/useFieldDrafts'
import { copyText } from '../../explorer/panes/clipboardText'
import { openPathInWorkGroup } from '../../explorer/tabs'
import { pageSaid } from '../../ipc/backendText'
import { projectsWorkspaceBindWorkGroup, projectsWorkspaceContextSet, projectsWorkspaceMemberAdd, projectsWorkspaceMemberRemove } from '../../ipc/projects'
import type { MemberEntry } from '../MemberList.vue'
import type { ProjectsState } from './projectsPage'
import { pathsToSync } from './projectsModel'

export function useProjectMembers(page: ProjectsState, closeMenus: () => void) {
  const { t, router, workGroups, error, bindChoice, memberPath, contextText, syncing, selected, showError, showSwitchFailure, fullLoad, reloadDetails } = page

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

  const members = computed<MemberEntry[]>(() =>
    (selected.value?.workspaceLinks ?? []).map((link) => ({ id: link.id, caption: link.label || link.path, path: link.path })),
  )

  return { bindChanged, syncMembers, openMember, copyPath, removeMember, addMember, saveContext, members }
}
