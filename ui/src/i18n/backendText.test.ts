import { describe, expect, it } from 'vitest'
import { catalogs, i18n, LANGS, type Catalog, type Lang } from '.'
import type { DepsProbeItem } from '../ipc/depsProbe'
import {
  classifyProviderError,
  healthRowText,
  OS_ERRORS,
  pageSaid,
  providerLine,
  SaidError,
  sayBackend,
  sayCaught,
  sayFailureReason,
  sayFileOpResult,
  sayKnowledgeFailure,
  sayManagedActionError,
  sayPaneError,
  sayTerminalReason,
  sayVoiceError,
  type Family,
  type HealthWords,
} from '../ipc/backendText'

function words(lang: Lang): HealthWords {
  i18n.global.locale.value = lang // loads the language's catalog
  return {
    t: (key, named) => i18n.global.t(key, named ?? {}, { locale: lang }),
    te: (key) => i18n.global.te(key, lang),
  }
}

const probe = (over: Partial<DepsProbeItem>): DepsProbeItem => ({
  id: 'rclone',
  kind: 'optional',
  status: 'ok',
  title: 'rclone CLI',
  detail: '',
  fix: '',
  ...over,
})

// Chinese or Japanese script: none of it may reach a page in a language without it.
const CJK = /[\u3040-\u30ff\u3400-\u9fff\uff00-\uffef]/

describe('back-end texts', () => {
  // Each family's texts as the back end writes them, with their sentence in English and in German.
  it.each<[Family, string, string, string]>([
    ['providers', '已配置 4 个 remote', '4 remotes configured', '4 Remotes eingerichtet'],
    ['providers', '已配置 1 个 remote', '1 remote configured', '1 Remote eingerichtet'],
    [
      'providers',
      '尚未配置 remote，可在终端运行 rclone config',
      'No remote configured yet — run rclone config in a terminal',
      'Noch kein Remote eingerichtet – führen Sie rclone config in einem Terminal aus',
    ],
    [
      'providers',
      '尚未配置 rclone remote。请在终端运行 rclone config 添加后再试。',
      'No rclone remote is configured yet. Run rclone config in a terminal to add one, then try again.',
      'Es ist noch kein rclone-Remote eingerichtet. Führen Sie rclone config in einem Terminal aus, um eines hinzuzufügen, und versuchen Sie es dann erneut.',
    ],
    [
      'providers',
      '浏览器书签由 zolt-file 网关提供。请启动网关（默认 http://127.0.0.1:18787）后重试。',
      'Browser bookmarks come from the file gateway. Start the gateway (default http://127.0.0.1:18787) and try again.',
      'Browser-Lesezeichen kommen vom Datei-Gateway. Starten Sie das Gateway (Standard http://127.0.0.1:18787) und versuchen Sie es erneut.',
    ],
    [
      'providers',
      'zolt-file gateway request failed (http://127.0.0.1:18787/api/list): Failed to connect to 127.0.0.1 port 18787: Connection refused (os error 111)',
      'The file gateway at http://127.0.0.1:18787/api/list did not answer. Reason: the connection was refused.',
      'Das Datei-Gateway unter http://127.0.0.1:18787/api/list hat nicht geantwortet. Grund: die Verbindung wurde abgelehnt.',
    ],
    [
      'providers',
      'PROVIDER_SEARCH_BLOCKED',
      'Everything is available via Search. The search provider backend is disabled here.',
      'Everything steht über „Suche“ zur Verfügung. Das Such-Backend der Anbieter ist hier deaktiviert.',
    ],
    [
      'update',
      '所有更新源都不可达（已尝试 github / oss）',
      'No update source could be reached (tried github / oss).',
      'Keine Update-Quelle war erreichbar (versucht: github / oss).',
    ],
    [
      'update',
      '清单里没有 qfd / linux-x86_64 的条目',
      'The release information has no package for this system (qfd / linux-x86_64).',
      'Die Versionsangaben enthalten kein Paket für dieses System (qfd / linux-x86_64).',
    ],
    ['update', '版本号无法比较: 1.x vs 0.5.0', 'The versions 1.x and 0.5.0 cannot be compared.', 'Die Versionen 1.x und 0.5.0 lassen sich nicht vergleichen.'],
    [
      'update',
      'GET https://feed.example/latest.json: HTTP status 404',
      'The update source https://feed.example/latest.json answered with HTTP status 404.',
      'Die Update-Quelle https://feed.example/latest.json antwortete mit HTTP-Status 404.',
    ],
    [
      'update',
      'GET https://feed.example/latest.json: Operation timed out after 10001 milliseconds',
      'The update source https://feed.example/latest.json could not be reached. Reason: the request timed out.',
      'Die Update-Quelle https://feed.example/latest.json war nicht erreichbar. Grund: die Anfrage hat das Zeitlimit überschritten.',
    ],
    [
      'knowledge',
      'knowledge service health failed (http://127.0.0.1:18790/health): Connection refused (os error 111)',
      'The knowledge service at http://127.0.0.1:18790/health did not answer. Reason: the connection was refused.',
      'Der Wissensdienst unter http://127.0.0.1:18790/health hat nicht geantwortet. Grund: die Verbindung wurde abgelehnt.',
    ],
    [
      'knowledge',
      'knowledge service /health status 503',
      'The knowledge service answered its health check with HTTP status 503.',
      'Der Wissensdienst beantwortete seine Zustandsprüfung mit HTTP-Status 503.',
    ],
    ['toolRuntime', 'tool-runtime MCP HTTP 500', 'The tool gateway answered with HTTP status 500.', 'Das Werkzeug-Gateway antwortete mit HTTP-Status 500.'],
    ['toolRuntime', 'tool-runtime gateway unauthorized (Bearer token)', 'The tool gateway refused the token.', 'Das Werkzeug-Gateway hat das Token abgelehnt.'],
    ['toolRuntime', 'tool_runtime_disabled', 'Tool Runtime pack is not enabled', 'Das Paket Werkzeuglaufzeit ist nicht aktiviert'],
    [
      'toolRuntime',
      'gatewayCompat mismatch: version 0.1.0 not in [1.0.0, 2.0.0]',
      "The tool gateway's version 0.1.0 is not supported (needs 1.0.0 to 2.0.0).",
      'Die Version 0.1.0 des Werkzeug-Gateways wird nicht unterstützt (benötigt 1.0.0 bis 2.0.0).',
    ],
    [
      'managedDep',
      "managed_dependency ensure: pack 'zolt.knowledge' not enabled",
      'The pack “zolt.knowledge” that brings this service is not enabled.',
      'Das Paket „zolt.knowledge“, das diesen Dienst mitbringt, ist nicht aktiviert.',
    ],
    ['fileOps', 'Cancelled', 'Cancelled', 'Abgebrochen'],
    [
      'update',
      'all sources failed: github: checksum mismatch; oss: checksum mismatch',
      'The downloaded package does not match its checksum.',
      'Das heruntergeladene Paket stimmt nicht mit seiner Prüfsumme überein.',
    ],
    [
      'fileOps',
      'Failed to open path: no application is registered for this type of file',
      'The item could not be opened. Reason: no application is set up to open this type of file.',
      'Das Element konnte nicht geöffnet werden. Grund: für diesen Dateityp ist keine Anwendung eingerichtet.',
    ],
    ['workGroups', 'Member not found: /srv/gone', '/srv/gone does not exist.', '/srv/gone ist nicht vorhanden.'],
    [
      'fileOps',
      'Failed to open path: Failed to execute child process “/opt/viewer” (No such file or directory)',
      'The application /opt/viewer could not be started: no such file or folder.',
      'Die Anwendung /opt/viewer konnte nicht gestartet werden: die Datei oder der Ordner existiert nicht.',
    ],
    [
      'fileOps',
      'Failed to open path: gio: file:///tmp/a.deb: Failed to find default application for content type ‘application/vnd.debian.binary-package’',
      'The item could not be opened. Reason: no application is set up to open this type of file.',
      'Das Element konnte nicht geöffnet werden. Grund: für diesen Dateityp ist keine Anwendung eingerichtet.',
    ],
    [
      'fileOps',
      'Failed to rename: Permission denied (os error 13)',
      'The operation failed: permission denied',
      'Der Vorgang ist fehlgeschlagen: Zugriff verweigert',
    ],
    [
      'navigator',
      'Failed to read directory: Permission denied (os error 13)',
      'This folder could not be read. Reason: permission denied.',
      'Dieser Ordner konnte nicht gelesen werden. Grund: Zugriff verweigert.',
    ],
  ])('%s: %s', (family, raw, english, german) => {
    expect(sayBackend(raw, family, undefined, words('en')).text).toBe(english)
    expect(sayBackend(raw, family, undefined, words('de')).text).toBe(german)
  })

  // Projects and work groups answer with an error code at the start of their failure; the first known code
  // of the text names the sentence, anything else is the context's sentence with the text under details.
  it.each([
    ['projects', 'PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN: no', 'projects.errorDefaultWorkGroup', null],
    ['projects', 'PROJECT_UNKNOWN_WORK_GROUP x', 'projects.errorUnknownWorkGroup', null],
    ['projects', 'PROJECT_UNBOUND', 'projects.errorUnbound', null],
    ['projects', 'Error: PROJECT_SILENT_SWITCH_SAVE_PROMPT', 'workGroups.errorSavePrompt', null],
    ['projects', 'PROJECT_WORKSPACE_NOT_FOUND: gone', 'projects.errorWorkspaceNotFound', null],
    ['projects', 'PROJECT_SLUG_CONFLICT', 'projects.errorSlugConflict', null],
    ['projects', 'PROJECT_UNKNOWN_WORK_GROUP and PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN', 'projects.errorDefaultWorkGroup', null],
    ['projects', 'disk full', 'backend.projects.failed', 'disk full'],
    ['workGroups', 'PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN', 'projects.errorDefaultWorkGroup', null],
    ['workGroups', 'work group not found: wg-9', 'backend.workGroups.failed', 'work group not found: wg-9'],
    ['projects', 'PROJECT_SLUG_TOO_LONG', 'backend.projects.slugTooLong', null],
    ['projects', 'PROJECT_MEMBER_TARGET_INVALID', 'backend.projects.memberTargetInvalid', null],
    ['projects', 'Path cannot be empty', 'backend.open.emptyPath', null],
    ['workGroups', 'Unknown Work Group: wg-9', 'backend.workGroups.unknown', 'Unknown Work Group: wg-9'],
    ['workGroups', 'Work Group name must not be empty', 'backend.workGroups.nameEmpty', null],
    ['fileOps', 'Path is empty', 'backend.open.emptyPath', null],
  ] as const)('%s: %j', (family, raw, key, details) => {
    const fr = words('fr')
    expect(sayBackend(raw, family, undefined, fr)).toEqual({ text: fr.t(key), details })
  })

  it('says what it does not know with the context’s sentence, the text itself under details', () => {
    const w = words('de')
    expect(sayBackend('some new failure', 'update', undefined, w)).toEqual({ text: 'Ein unerwarteter Fehler ist aufgetreten.', details: 'some new failure' })
    expect(sayBackend('', 'knowledge', undefined, w)).toEqual({ text: 'Die Anfrage an den Wissensdienst ist fehlgeschlagen.', details: null })
    expect(sayBackend('rclone: something odd', 'providers', 'backend.failed', w)).toEqual({
      text: 'Etwas ist schiefgegangen.',
      details: 'rclone: something odd',
    })
    // A known sentence whose reason is not known keeps the whole text under details.
    expect(sayBackend('knowledge service health failed (http://h/health): flux capacitor', 'knowledge', undefined, w)).toEqual({
      text: 'Der Wissensdienst unter http://h/health hat nicht geantwortet.',
      details: 'knowledge service health failed (http://h/health): flux capacitor',
    })
    // A plain system failure: the generic sentence and the system's reason.
    expect(sayBackend('odd: Permission denied (os error 13)', 'generic', undefined, w).text).toBe('Etwas ist schiefgegangen. Grund: Zugriff verweigert.')
  })

  it('gives the reason of a file operation in the user’s language, whole', () => {
    const de = words('de')
    const result = { ok: false, errorCode: 'io_failed', errorClass: 'access-denied', error: 'Failed to rename: Permission denied (os error 13)' }
    expect(sayFileOpResult(result, undefined, de)).toEqual({ text: 'Der Vorgang ist fehlgeschlagen: Zugriff verweigert', details: result.error })
    expect(sayFileOpResult({ ...result, error: 'Failed to rename: Weird (os error 9999)' }, undefined, de)).toEqual({
      text: 'Der Vorgang ist fehlgeschlagen.',
      details: 'Failed to rename: Weird (os error 9999)',
    })
    expect(sayFileOpResult({ errorCode: 'name_exists', errorParams: { name: 'a.txt' }, error: "'a.txt' already exists" }, undefined, de).text).toBe(
      '„a.txt“ ist bereits vorhanden.',
    )
    expect(sayFailureReason('Failed to copy: No space left on device (os error 28)', words('fr'))).toEqual({
      text: 'Il ne reste plus d’espace sur le périphérique',
      details: null,
    })
    expect(sayFailureReason('Failed to copy: strange', de)).toEqual({ text: '', details: 'Failed to copy: strange' })
  })

  it.each(LANGS)('%s has a text for every error number it names', (lang) => {
    const os = ((catalogs[lang].backend as Catalog).os as Catalog) ?? {}
    expect(Object.keys(os).sort()).toEqual(OS_ERRORS.map((n) => `e${n}`).sort())
  })

  it('puts a health row’s detail and fix in words, with their parameters', () => {
    const en = words('en')
    const cases: [Partial<DepsProbeItem>, 'detail' | 'fix', string][] = [
      [{ id: 'rclone', detail: '已找到：/usr/bin/rclone' }, 'detail', 'Found: /usr/bin/rclone'],
      [
        { id: 'rclone', fix: '无需处理。也可用 ZOLT_RCLONE_EXE / RCLONE_EXE 指定路径。' },
        'fix',
        'No action needed. ZOLT_RCLONE_EXE or RCLONE_EXE can also name the program.',
      ],
      [
        { id: 'webview', detail: '已检测到 WebKitGTK 4.1 运行时：/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0。' },
        'detail',
        'WebKitGTK 4.1 runtime found: /usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0.',
      ],
      [{ id: 'webview', fix: '无需处理。' }, 'fix', 'No action needed.'],
      [{ id: 'zolt_gateway', status: 'ok', detail: '在线 · http://127.0.0.1:18787 · backends=3' }, 'detail', 'Online · http://127.0.0.1:18787 · 3 backends'],
      [
        {
          id: 'zolt_gateway',
          status: 'missing',
          detail:
            '离线 · http://127.0.0.1:18787 · zolt-file gateway request failed (http://127.0.0.1:18787/health): Failed to connect to 127.0.0.1 port 18787: Connection refused (os error 111)',
        },
        'detail',
        'Offline · http://127.0.0.1:18787 · the connection was refused',
      ],
      [
        { id: 'browser_bookmarks', detail: '找到 2 个书签文件（由 zolt-file 网关提供给 QFD）。' },
        'detail',
        '2 bookmark files found (the file gateway serves them to Quenfold).',
      ],
      [
        { id: 'browser_bookmarks', status: 'missing', detail: '未找到 Edge/Chrome Bookmarks 文件。' },
        'detail',
        'No bookmark file of Edge, Chrome or Chromium was found.',
      ],
      [{ id: 'terminals', detail: '可用：GNOME Terminal, xterm' }, 'detail', 'Available: GNOME Terminal, xterm'],
      [{ id: 'terminals', status: 'warn', detail: '未探测到可用终端。' }, 'detail', 'No usable terminal was found.'],
      [
        { id: 'ides', status: 'missing', fix: '安装对应 IDE，或在设置 → 打开工具 中填写绝对路径。仅影响「用编辑器打开」。' },
        'fix',
        'Install the editor, or enter its full path under Settings → Open tools. This only affects opening with an editor.',
      ],
      [
        { id: 'ai_addon', detail: '当前为主线版（含 Agent / MCP / Skills 面板）。' },
        'detail',
        'This build includes the AI panels (agents, MCP servers, skills).',
      ],
      [
        { id: 'knowledge_service', status: 'starting', detail: '本地知识库内容检索服务（zolt-knowledge）。' },
        'detail',
        'The local knowledge-base search service (zolt-knowledge).',
      ],
      [
        { id: 'tool_gateway', status: 'ok', fix: '可在下方启动/停止；或到「扩展 → 服务配置」检查地址。' },
        'fix',
        'Start or stop it below, or check its address under Extensions → Service configuration.',
      ],
    ]
    for (const [over, field, shown] of cases) expect(healthRowText(en, probe(over), field), JSON.stringify(over)).toEqual({ text: shown, details: null })
    expect(healthRowText(en, probe({ id: 'terminals', detail: '新检查的结果' }), 'detail')).toEqual({
      text: en.t('backend.health.unknownDetail'),
      details: '新检查的结果',
    })
  })

  it.each(['en', 'de', 'fr'] as const)('%s: the texts of this host’s health rows carry no Chinese', (lang) => {
    const w = words(lang)
    const rows: DepsProbeItem[] = [
      probe({ id: 'webview', kind: 'required', detail: '已检测到 WebKitGTK 4.1 运行时：/usr/lib/libwebkit2gtk-4.1.so.0。', fix: '无需处理。' }),
      probe({
        id: 'webview',
        kind: 'required',
        status: 'missing',
        detail: '未检测到 WebKitGTK 4.1 运行时；界面宿主不可用。',
        fix: '安装 WebKitGTK 4.1 运行库（Debian / Ubuntu：sudo apt install libwebkit2gtk-4.1-0），然后重新启动程序。',
      }),
      probe({
        id: 'zolt_gateway',
        status: 'missing',
        detail: '离线 · http://127.0.0.1:18787 · unreachable',
        fix: '启动本机 zolt-file 网关，或在 设置 → 高级 修改地址（默认 http://127.0.0.1:18787）。离线时仍使用内置 rclone；浏览器书签需网关在线。',
      }),
      probe({
        id: 'zolt_gateway',
        detail: '在线 · http://127.0.0.1:18787 · backends=0',
        fix: '无需处理。可在 设置 → 高级 修改网关地址，或用 ZOLT_GATEWAY_URL 覆盖。',
      }),
      probe({
        id: 'rclone',
        status: 'missing',
        detail: '未检测到 rclone。云盘 / SFTP / WebDAV 等需先安装 rclone。 Windows：从 https://rclone.org/downloads/ 安装',
        fix: '安装 rclone 并加入 PATH，或设置 ZOLT_RCLONE_EXE；然后执行 rclone config。',
      }),
      probe({ id: 'browser_bookmarks', status: 'warn', detail: 'LOCALAPPDATA 不可用。', fix: '在常规用户会话下运行。' }),
      probe({
        id: 'browser_bookmarks',
        status: 'missing',
        detail: '未找到 Edge/Chrome Bookmarks 文件。',
        fix: '安装并登录 Edge 或 Chrome；书签由 zolt-file 网关读取，缺失时 Provider 为空，不影响本地盘浏览。',
      }),
      probe({ id: 'browser_bookmarks', detail: '找到 1 个书签文件（由 zolt-file 网关提供给 QFD）。', fix: '保持 zolt-file 网关在线即可在 Providers 中浏览。' }),
      probe({ id: 'terminals', status: 'warn', detail: '未探测到可用终端。', fix: '确认系统终端应用可用，或在设置页为其配置启动路径。' }),
      probe({
        id: 'ides',
        status: 'missing',
        detail: '未找到 VS Code / Cursor / Trae / Qoder。',
        fix: '安装对应 IDE，或在设置 → 打开工具 中填写绝对路径。仅影响「用编辑器打开」。',
      }),
      probe({ id: 'ides', detail: '可用：vscode, notepadpp', fix: '无需处理。' }),
      probe({
        id: 'ai_addon',
        detail: '当前为主线版（含 Agent / MCP / Skills 面板）。',
        fix: '不需要这些能力的用户可改用精简版（关闭默认特性构建，前端使用仅核心构建）；MCP 服务器由用户自行导入，程序不再写入本机绝对路径。',
      }),
      probe({
        id: 'knowledge_service',
        detail: '本地知识库内容检索服务（zolt-knowledge）。',
        fix: '可在下方启动/停止；或到「扩展 → 服务配置」检查地址与口令。',
      }),
      probe({ id: 'tool_gateway', detail: '本机工具管理网关（zolt-tool-manager）。', fix: '可在下方启动/停止；或到「扩展 → 服务配置」检查地址。' }),
    ]
    for (const r of rows)
      for (const field of ['detail', 'fix'] as const) {
        const shown = healthRowText(w, r, field)
        expect(shown.details, `${r.id} ${field}`).toBeNull()
        expect(shown.text, `${r.id} ${field}`).not.toMatch(CJK)
      }
  })

  it('puts the providers’ own lines in words, and leaves what a gateway backend says of itself', () => {
    const ja = words('ja')
    expect(providerLine({ detail: '已配置 4 个 remote', description: '', source: 'builtin' }, ja).text).toBe('リモート 4 件を設定済み')
    expect(providerLine({ detail: null, description: '云盘 / SFTP / WebDAV（本机 rclone，无需挂载）', source: 'builtin' }, words('fr')).text).toBe(
      'Stockage cloud / SFTP / WebDAV (rclone sur cet ordinateur, sans montage)',
    )
    expect(providerLine({ detail: 'needs an API key', description: 'x', source: 'gateway' }, ja)).toEqual({ text: 'needs an API key', details: null })
    expect(sayPaneError('Failed to read directory: Permission denied (os error 13)', '/root', ja).text).toBe(
      'このフォルダーを読み込めませんでした。理由: アクセスが拒否されました。',
    )
    expect(sayPaneError('cannot read /srv (os error 13)', '/srv', words('en')).text).toBe('This location could not be read. Reason: permission denied.')
    expect(sayPaneError('403 Forbidden from the remote', 'zolt://webdav/x', words('en'))).toEqual({
      text: en('providers.error.auth'),
      details: '403 Forbidden from the remote',
    })
    expect(classifyProviderError('未检测到 rclone。')).toBe('rcloneMissing')
  })

  it('says a knowledge rejection by its code', () => {
    const fr = words('fr')
    expect(
      sayKnowledgeFailure(
        { code: 'insecure_url', reason: 'knowledge service token is only sent over https or to a loopback address, not to http://x/', status: 0 },
        fr,
      ).text,
    ).toBe(fr.t('knowledgeView.insecureUrl'))
    expect(
      sayKnowledgeFailure(
        { code: 'offline', reason: 'knowledge service request failed (http://127.0.0.1:18790/search): Connection refused (os error 111)', status: 0 },
        fr,
      ).text,
    ).toBe('Le service de connaissances à l’adresse http://127.0.0.1:18790/search n’a pas répondu. Raison\u00a0: la connexion a été refusée.')
    expect(sayKnowledgeFailure({ code: 'http_502', reason: '', status: 502 }, fr)).toEqual({
      text: 'Le service de connaissances a répondu avec le statut HTTP 502.',
      details: null,
    })
    expect(sayKnowledgeFailure({ code: 'weird', reason: 'strange', status: 418 }, fr)).toEqual({
      text: 'La requête au service de connaissances a échoué.',
      details: 'strange',
    })
  })

  it('says a voice error by its code, and keeps the service’s words under details', () => {
    const de = words('de')
    expect(sayVoiceError({ code: 'no-device', message: 'no microphone input device available' }, de)).toEqual({
      text: de.t('voice.error.noDevice'),
      details: null,
    })
    expect(sayVoiceError({ code: 'server', message: 'transcription failed with HTTP 500' }, de)).toEqual({
      text: de.t('voice.error.server'),
      details: 'transcription failed with HTTP 500',
    })
    expect(
      sayVoiceError(
        { code: 'network', message: 'transcription request failed (https://stt.example/v1/audio/transcriptions): Could not resolve host: stt.example' },
        de,
      ).text,
    ).toBe(`${de.t('voice.error.network')} Grund: der Hostname konnte nicht aufgelöst werden.`)
  })

  it('says why a service would not start or stop', () => {
    const en = words('en')
    expect(sayManagedActionError('managed_dependency stop: refusing to stop non-self-spawned process', en).text).toBe(en.t('managedDep.hint.notStartedHere'))
    expect(sayManagedActionError('managed_dependency ensure: base_url not configured', en).text).toBe('No address is set for this service.')
    expect(sayManagedActionError('something else', en)).toEqual({ text: 'The service could not be started or stopped.', details: 'something else' })
  })

  it.each<[string, string, string | null]>([
    ['Terminal not available: kitty', 'Das Terminal kitty ist nicht installiert', null],
    ['Path not found: /srv/a b ', 'Der Ordner /srv/a b  existiert nicht', null],
    ['Path is empty', 'Es wurde kein Ordner angegeben', null],
    ['Could not launch any terminal for /srv', 'Keines der Terminals auf diesem Computer ließ sich starten', 'Could not launch any terminal for /srv'],
    ['spawn xterm: Permission denied (os error 13)', 'Zugriff verweigert', null],
    ['the desktop said no', 'siehe Details', 'the desktop said no'],
  ])('says why no terminal opened: %j', (raw, phrase, details) => {
    const said = sayTerminalReason(raw, words('de'))
    expect({ text: said.text.toLowerCase(), details: said.details }).toEqual({ text: phrase.toLowerCase(), details })
  })
})

const en = (key: string) => words('en').t(key)

describe('caught failures', () => {
  it('keeps the page’s own sentence and says a thrown back-end text by its family', () => {
    const w = words('de')
    expect(sayCaught(new SaidError(pageSaid('Eigener Satz')), 'fileOps', undefined, w)).toEqual({ text: 'Eigener Satz', details: null })
    expect(sayCaught(new Error('Path is empty'), 'fileOps', undefined, w)).toEqual({ text: w.t('backend.open.emptyPath'), details: null })
    expect(sayCaught('odd', 'generic', undefined, w)).toEqual({ text: w.t('backend.failed'), details: 'odd' })
  })
})
