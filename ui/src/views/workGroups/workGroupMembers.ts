// The members and open tabs of the active work group on the work-groups page: opening, copying and
// removing members, adding one by path or from a tab, saving the tabs as members, promoting the group to
// a project, and the page's error line (for a failed load) and notices.
import { computed, ref, type ComputedRef } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRouter } from 'vue-router'
import { askConfirm } from '../../components/hosts/dialogs'
import { showErrorToast, showInfoToast, showSuccessToast } from '../../components/hosts/toasts'
import { sayBackend } from '../../ipc/backendText'
import { copyText } from '../../explorer/panes/clipboardText'
import {
  applyOpenState,
  cancelOpenStateSave,
  currentOpenState,
  liveOpenState,
  openPathInCurrentTab,
  rememberDocument,
  switchWorkGroupForOpen,
  tabCaption as stripCaption,
  tabsState,
  type Tab,
} from '../../explorer/tabs'
import { unchangedSince } from '../../composables/useFieldDrafts'
import { openPathDefault } from '../../ipc/openWith'
import { projectsWorkspacePromoteFromWorkGroup } from '../../ipc/projects'
import { workGroupsAddMember, workGroupsRemoveMember, workGroupsSaveMembersFromOpenState, type WorkGroup, type WorkGroupNotice } from '../../ipc/workGroups'
import type { MemberEntry } from '../MemberList.vue'
import { captionOf, isMemberPath, memberKeySet } from './workGroupsModel'

export function useWorkGroupMembers(activeGroup: ComputedRef<WorkGroup | null>, nameOf: (g: WorkGroup) => string, closeMenus: () => void) {
  const { t } = useI18n()
  const router = useRouter()
  const memberPath = ref('')
  const promoting = ref(false)
  const error = ref('')
  const memberKeys = computed(() => memberKeySet(activeGroup.value))
  const members = computed<MemberEntry[]>(() => (activeGroup.value?.memberPaths ?? []).map((path) => ({ id: path, caption: captionOf(path), path })))

  // A failed action is said once, in words (the back end's own text under Details), as an error notice that
  // goes away by itself; the page's error line is kept for what the page could not load, so it never lingers
  // over what the user does next.
  function failed(text: string) {
    showErrorToast(sayBackend(text, 'workGroups'))
  }

  function announceNotice(notice: WorkGroupNotice | null | undefined) {
    const paths = notice?.openedMemberPaths ?? []
    if (paths.length) showInfoToast(t('workGroups.softSync', { paths: paths.join(', ') }))
  }

  async function openMember(path: string, viaGroupId: string | null) {
    closeMenus()
    const failure = await switchWorkGroupForOpen(viaGroupId)
    if (failure) {
      showErrorToast(failure === 'REQUIRE_SAVE_PROMPT' ? t('workGroups.errorSavePrompt') : sayBackend(failure, 'generic', 'contextMenu.opFailed'))
      return
    }
    await router.push('/navigator').catch(() => {})
    await openPathInCurrentTab(path)
  }

  async function copyPath(path: string) {
    closeMenus()
    if (await copyText(path.trim())) showSuccessToast(t('contextMenu.copiedPath'))
    else showErrorToast(t('contextMenu.opFailed'))
  }

  async function openInSystem(path: string) {
    closeMenus()
    const r = await openPathDefault(path.trim())
    if (!r.ok) return showErrorToast(sayBackend(r.error, 'fileOps', 'contextMenu.opFailed'))
    if (!r.value?.success) return showErrorToast(sayBackend(r.value?.error, 'fileOps', 'contextMenu.opFailed'))
    showSuccessToast(t('projects.noticeOpenedInSystemExplorer'))
  }

  async function removeMember(path: string) {
    const g = activeGroup.value
    if (!g) return
    const r = await workGroupsRemoveMember(g.id, path)
    if (!r.ok) return failed(r.error)
    rememberDocument(r.value)
    showInfoToast(t('workGroups.memberRemoved'))
  }

  async function addMemberFromForm() {
    const g = activeGroup.value
    const path = memberPath.value.trim()
    if (!g || !path) return
    // A path typed while this one was being added stays in the field.
    const untouched = unchangedSince(() => memberPath.value)
    cancelOpenStateSave()
    const r = await workGroupsAddMember(g.id, path, liveOpenState())
    if (!r.ok) return failed(r.error)
    const [document, state, notice] = r.value
    rememberDocument(document)
    announceNotice(notice)
    if (untouched()) memberPath.value = ''
    await applyOpenState(g.id, state, true)
  }

  const isDirectoryTab = (tab: Tab) => !tab.type || tab.type === 'directory'
  // A tab as the strip calls it (the guide's and the trash's stored English captions in the user's words).
  const tabCaption = (tab: Tab) => {
    const caption = stripCaption(tab, t)
    return caption === tab.path ? captionOf(tab.path) : caption
  }
  const isMember = (path: string) => isMemberPath(memberKeys.value, path)

  async function addTabToMembers(tab: Tab) {
    const g = activeGroup.value
    if (!g || isMember(tab.path)) return
    cancelOpenStateSave()
    const live = tab.id === tabsState.pinnedId ? currentOpenState() : liveOpenState()
    const r = await workGroupsAddMember(g.id, tab.path.trim(), live)
    if (!r.ok) return failed(r.error)
    const [document, state, notice] = r.value
    rememberDocument(document)
    if (notice) {
      announceNotice(notice)
      await applyOpenState(g.id, state, true)
    }
    showSuccessToast(t('workGroups.addedTabToMembers', { name: tabCaption(tab) }), { names: [tabCaption(tab)] })
  }

  async function saveMembersFromTabs() {
    const g = activeGroup.value
    if (!g) return
    const r = await workGroupsSaveMembersFromOpenState(g.id, currentOpenState())
    if (!r.ok) return failed(r.error)
    rememberDocument(r.value)
  }

  async function promote() {
    const g = activeGroup.value
    if (!g || g.isDefault || promoting.value) return
    const answer = await askConfirm({
      title: t('workGroups.promoteToProject'),
      message: t('workGroups.promotePreviewMessage', { name: nameOf(g) }),
      confirmLabel: t('workGroups.promoteToProject'),
      cancelLabel: t('common.cancel'),
    })
    if (!answer.confirmed) return
    promoting.value = true
    try {
      const r = await projectsWorkspacePromoteFromWorkGroup(g.id)
      if (!r.ok) {
        return failed(r.error)
      }
      showSuccessToast(t('workGroups.promoteDone', { name: nameOf(g) }), { names: [nameOf(g)] })
      await router.push({ name: 'projects', query: { slug: r.value.workspace.project.slug } }).catch(() => {})
    } finally {
      promoting.value = false
    }
  }

  return {
    memberPath,
    promoting,
    error,
    members,
    failed,
    announceNotice,
    openMember,
    copyPath,
    openInSystem,
    removeMember,
    addMemberFromForm,
    isDirectoryTab,
    tabCaption,
    isMember,
    addTabToMembers,
    saveMembersFromTabs,
    promote,
  }
}
