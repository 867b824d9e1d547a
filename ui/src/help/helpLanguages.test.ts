import { describe, expect, it } from 'vitest'
import { catalogs, LANGS, type Catalog, type Lang } from '../i18n'
import { articleLabelKeys, fillArticleLabels, renderArticle } from './articleHtml'
import { articleFile, HELP_ENTRIES, HELP_TOURS, loadArticle } from './registry'

const text = (lang: Lang, key: string): unknown => key.split('.').reduce<unknown>((node, k) => (node as Catalog | undefined)?.[k], catalogs[lang])

// Characters of one writing system that the others of the six languages never use.
const HAN = /\p{Script=Han}/u
const KANA = /[\p{Script=Hiragana}\p{Script=Katakana}]/u
const CJK_PUNCTUATION = /[\u3000-\u303f\uff01-\uff5e]/u
// Common characters in their simplified form, which neither Traditional Chinese nor Japanese writes, and in
// their traditional form, which Simplified Chinese never writes.
const SIMPLIFIED_ONLY = /[这们个为设项组开关击显选择输档务网络处时说对么样还进从发现动态图页库标签钮览种]/u
const TRADITIONAL_ONLY = /[這們個為設項組開關擊顯選擇輸檔務網絡處時說對麼樣還進從發現動態圖頁庫標籤鈕覽種數]/u
// Four English words in a row: a sentence left untranslated in a CJK text.
const ENGLISH_RUN = /\b[A-Za-z]{2,} [A-Za-z]{2,} [A-Za-z]{2,} [A-Za-z]{2,}\b/

// What a text of the language must not contain; null when it is clean.
function foreignScript(lang: Lang, value: string): string | null {
  const probe = value.replace(/`[^`]*`/g, '')
  const rules: [RegExp, string][] =
    lang === 'en' || lang === 'de' || lang === 'fr'
      ? [
          [HAN, 'Han characters'],
          [KANA, 'kana'],
          [CJK_PUNCTUATION, 'CJK punctuation'],
        ]
      : lang === 'ja'
        ? [
            [SIMPLIFIED_ONLY, 'simplified Chinese'],
            [ENGLISH_RUN, 'English'],
          ]
        : lang === 'zh-CN'
          ? [
              [KANA, 'kana'],
              [TRADITIONAL_ONLY, 'traditional Chinese'],
              [ENGLISH_RUN, 'English'],
            ]
          : [
              [KANA, 'kana'],
              [SIMPLIFIED_ONLY, 'simplified Chinese'],
              [ENGLISH_RUN, 'English'],
            ]
  const hit = rules.find(([re]) => re.test(probe))
  return hit ? `${hit[1]} in "${value}"` : null
}

// The article's own words: without the labels it borrows from the catalog.
const ownWords = (markdown: string) => markdown.replace(/\{\{[^}]*\}\}/g, ' ')

// The outline every article keeps: a title, four sections, numbered tasks, and a closing tip.
function outline(markdown: string) {
  const lines = markdown.trimEnd().split('\n')
  return {
    titles: lines.filter((l) => /^# /.test(l)).length,
    sections: lines.filter((l) => /^## /.test(l)).length,
    tasks: lines.filter((l) => /^\d+\. \*\*[^*]+\*\*/.test(l)).length,
    endsWithTip: /^> \S/.test(lines[lines.length - 1]),
  }
}

describe('help in every language', () => {
  it('checks what it claims to check', () => {
    expect(foreignScript('en', '浏览文件')).toMatch(/Han/)
    expect(foreignScript('de', 'Dateien（x）')).toMatch(/CJK/)
    expect(foreignScript('ja', '这是文件')).toMatch(/simplified/)
    expect(foreignScript('zh-TW', '显示项目')).toMatch(/simplified/)
    expect(foreignScript('zh-CN', '顯示項目')).toMatch(/traditional/)
    expect(foreignScript('zh-CN', '这是 the file list here')).toMatch(/English/)
    expect(foreignScript('ja', 'ファイルの一覧を表示します')).toBeNull()
  })

  describe.each(LANGS)('%s', (lang) => {
    it.each(HELP_ENTRIES.map((e) => e.id))('has its own %s article in its own script', async (id) => {
      const entry = HELP_ENTRIES.find((e) => e.id === id)!
      expect(articleFile(entry, lang)?.lang).toBe(lang)
      const article = await loadArticle(entry, lang)
      expect(article?.lang).toBe(lang)
      const markdown = article!.markdown
      expect(foreignScript(lang, ownWords(markdown))).toBeNull()
      // The same outline as the Simplified Chinese article, section for section and task for task.
      const chinese = await loadArticle(entry, 'zh-CN')
      expect(outline(markdown)).toEqual({ ...outline(chinese!.markdown), titles: 1, sections: 4, endsWithTip: true })
      if (lang !== 'en') expect(ownWords(markdown)).not.toBe(ownWords((await loadArticle(entry, 'en'))!.markdown))
      // Every label it borrows is a text of each catalog, and a filled-in article names no unknown key.
      for (const key of articleLabelKeys(markdown)) expect(typeof text(lang, key), `${key} in ${lang}`).toBe('string')
      const filled = fillArticleLabels(markdown, (key) => text(lang, key) as string)
      expect(filled).not.toMatch(/\{\{/)
      expect(renderArticle(filled)).toMatch(/^<h1>/)
    })

    it('has every tour step, tour title and hint, in its own script', () => {
      const keys = [
        ...HELP_TOURS.flatMap((tour) => [tour.titleKey, ...tour.steps.flatMap((s) => [s.titleKey, s.bodyKey])]),
        ...HELP_ENTRIES.flatMap((e) => [e.titleKey, e.hintKey]),
        'tour.step',
        'tour.skip',
        'tour.previous',
        'tour.next',
        'tour.finish',
        'tour.clickTarget',
      ]
      const problems = keys.flatMap((key) => {
        const value = text(lang, key)
        if (typeof value !== 'string' || !value.trim()) return [`${key} missing`]
        const foreign = foreignScript(lang, value)
        if (foreign) return [`${key}: ${foreign}`]
        // A step body left in English reads the same as the English catalog.
        if (lang !== 'en' && key.endsWith('.body') && value === text('en', key)) return [`${key} is English`]
        return []
      })
      expect(problems).toEqual([])
    })
  })

  it('never stands in another language for a missing article, and English for none', async () => {
    const entry = { ...HELP_ENTRIES[0], articlePath: './content/none.md' }
    expect(articleFile(entry, 'de')).toBeUndefined()
    expect(await loadArticle(entry, 'ja')).toBeNull()
    expect(articleFile(HELP_ENTRIES[0], 'es')).toEqual({ file: './content/en/navigator.md', lang: 'en' })
  })

  it('puts a borrowed label in as text, not as Markdown', () => {
    const html = renderArticle(fillArticleLabels('Click **{{a}}** then {{b}}', (key) => (key === 'a' ? '*Save* <b>' : '[x](javascript:y)')))
    expect(html).toBe('<p>Click <strong>*Save* &lt;b&gt;</strong> then [x](javascript:y)</p>\n')
  })
})
