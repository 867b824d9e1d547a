import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '../i18n'
import { inPageWords } from './fileOpsClient'

afterEach(() => {
  i18n.global.locale.value = 'en'
})

describe('new-file templates in the page words', () => {
  it.each([
    [
      'en',
      { extension: 'txt', label: 'Text Document', defaultName: 'New Text Document.txt' },
      { label: 'Text Document', defaultName: 'New Text Document.txt' },
    ],
    [
      'de',
      { extension: 'txt', label: 'Text Document', defaultName: 'New Text Document.txt' },
      { label: 'Textdokument', defaultName: 'Neues Textdokument.txt' },
    ],
    ['de', { extension: 'odt', label: 'Brief', defaultName: 'New odt file.odt' }, { label: 'Brief', defaultName: 'Neue odt-Datei.odt' }],
    ['fr', { extension: 'md', label: 'Notes', defaultName: 'New md file.md' }, { label: 'Notes', defaultName: 'Nouveau fichier md.md' }],
    // A name the back end did not make from its pattern stays as it came.
    ['de', { extension: 'md', label: 'Notes', defaultName: 'Notizen.md' }, { label: 'Notes', defaultName: 'Notizen.md' }],
  ])('%s: %j', (lang, tpl, shown) => {
    i18n.global.locale.value = lang as 'en'
    expect(inPageWords(tpl)).toEqual({ extension: tpl.extension, ...shown })
  })
})
