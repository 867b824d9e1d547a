// What an entry row of a pane's list shows: its props (icon, type text, second line, rename box), its
// state classes (selected, cut, drop target) and its tooltip.
import { computed, type Ref } from 'vue'
import { useI18n } from 'vue-i18n'
import type { PageEntry } from '../locations/pageListing'
import { isProviderLocation, isRecycleBinLocation, locationKey } from '../../platform/locationRules'
import { parentDir } from '../../taskCenter/paths'
import { typeLabel, type Column, type ViewMode } from '../viewState'
import { isIconView } from '../viewState/metrics'
import { currentPlatformCapabilities } from '../../platform/platformCapabilities'
import { formatDate, formatSize, hasNoSize, isHiddenEntry, specialIconOf } from './rows'

export interface RowPresentationSource {
  readonly mode: ViewMode
  readonly iconSize: number
  readonly location: string
  readonly columns: Column[]
  readonly cutKeys?: Set<string> | null
  readonly showRelative?: 'drill' | 'search' | null
  readonly renamingPath?: string | null
}

export interface RowPresentationState {
  details: Ref<boolean>
  selectedSet: Ref<Set<string>>
  dropTarget: Ref<string | null>
}

export function useRowPresentation(props: RowPresentationSource, state: RowPresentationState) {
  const { details, selectedSet, dropTarget } = state
  const { t, locale, messages } = useI18n()
  // Row texts repeat a few translations ("Folder", the column names, "PNG File"): each is translated once
  // per language and catalog rather than several times per row on every scroll step.
  const rowTextMemo = computed(() => {
    void messages.value[locale.value]
    return new Map<string, string>()
  })
  function rt(key: string, params?: Record<string, unknown>): string {
    const memo = rowTextMemo.value
    const id = params ? `${key}\u0000${JSON.stringify(params)}` : key
    let text = memo.get(id)
    if (text === undefined) {
      text = params ? t(key, params) : t(key)
      memo.set(id, text)
    }
    return text
  }

  const isLink = (e: PageEntry) => e.isLink === true || e.name.toLowerCase().endsWith('.lnk')

  function tooltip(e: PageEntry): string {
    const lines = [e.name, e.linkBroken ? typeLabel(e, rt) : e.kind === 'dir' ? rt('navigator.folder') : rt('navigator.file')]
    if (e.isLink && e.linkTarget) lines.push(`→ ${e.linkTarget}`)
    if (!hasNoSize(e)) lines.push(`${rt('navigator.colSize')}: ${formatSize(e)}`)
    const date = formatDate(e.modifiedMs)
    if (date !== '—') lines.push(`${rt('navigator.colModified')}: ${date}`)
    return lines.join('\n')
  }

  function secondLine(e: PageEntry): string | null {
    if (props.showRelative === 'drill') return e.relativePath ?? null
    if (props.showRelative === 'search') {
      // The hit's folder, in the host's own path form.
      return parentDir(e.path) || null
    }
    return null
  }

  const special = (e: PageEntry) => specialIconOf(e, props.location, isProviderLocation, isRecycleBinLocation)

  function rowClasses(e: PageEntry) {
    return {
      'row--icon': isIconView(props.mode),
      'row--tile': props.mode === 'tiles',
      'row--broken-link': e.linkBroken === true,
      'row--hidden': isHiddenEntry(e, currentPlatformCapabilities().hiddenFileAttributes === true),
      'row--content': props.mode === 'content',
      'row--selected': selectedSet.value.has(e.path),
      'row--cut': !!props.cutKeys && props.cutKeys.size > 0 && props.cutKeys.has(locationKey(e.path)),
      'row--drop': dropTarget.value === e.path,
    }
  }

  function rowProps(e: PageEntry) {
    return {
      entry: e,
      mode: props.mode,
      iconSize: props.iconSize,
      special: special(e),
      link: isLink(e),
      details: details.value,
      columns: props.columns,
      typeText: typeLabel(e, rt),
      secondLine: secondLine(e),
      secondLineOpens: props.showRelative === 'search',
      renaming: props.renamingPath === e.path,
    }
  }

  return { tooltip, rowClasses, rowProps }
}
