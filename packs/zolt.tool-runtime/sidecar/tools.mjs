// The gateway's tools: small local file and text helpers. Each capability has a risk ("read", "write" or
// "destructive") and a JSON schema of its arguments. A call with execute false only previews what would
// happen; a destructive execution needs allowDestructive, and what no confirmation may allow is refused as
// permission_denied.
import { createHash } from 'node:crypto'
import { createReadStream } from 'node:fs'
import { lstat, mkdir, readdir, readFile, rename, rm, rmdir, stat, unlink, writeFile } from 'node:fs/promises'
import { basename, dirname, isAbsolute, join } from 'node:path'

const MAX_TEXT_BYTES = 64 * 1024 * 1024
const MAX_WRITE_BYTES = 8 * 1024 * 1024
const MAX_LIST = 1000

class ToolError extends Error {
  constructor(errorType, message) {
    super(`${errorType}: ${message}`)
    this.errorType = errorType
  }
}
const invalid = (message) => new ToolError('invalid_arguments', message)
const blocked = (message) => new ToolError('destructive_blocked', message)
const denied = (message) => new ToolError('permission_denied', message)
const failed = (message) => new ToolError('failed', message)

const pathProp = { type: 'string', title: 'Path', description: 'An absolute path' }

const TOOLS = [
  {
    id: 'files',
    name: 'Files',
    kind: 'filesystem',
    description: 'Look at, write and delete files and folders',
    capabilities: [
      {
        capabilityId: 'stat',
        name: 'Details',
        description: 'Kind, size and modification time of a path',
        risk: 'read',
        inputSchema: { type: 'object', properties: { path: pathProp }, required: ['path'] },
        run: statPath,
      },
      {
        capabilityId: 'list_dir',
        name: 'List folder',
        description: 'The entries of a folder',
        risk: 'read',
        inputSchema: {
          type: 'object',
          properties: {
            path: pathProp,
            includeHidden: { type: 'boolean', title: 'Include hidden entries', default: false },
            limit: { type: 'integer', title: 'At most', default: 200 },
          },
          required: ['path'],
        },
        run: listDir,
      },
      {
        capabilityId: 'write_text',
        name: 'Write text file',
        description: 'Creates a text file, or replaces one when overwrite is set',
        risk: 'write',
        inputSchema: {
          type: 'object',
          properties: {
            path: pathProp,
            text: { type: 'string', title: 'Text' },
            overwrite: { type: 'boolean', title: 'Replace an existing file', default: false },
          },
          required: ['path', 'text'],
        },
        preview: previewWrite,
        run: writeText,
      },
      {
        capabilityId: 'make_dir',
        name: 'New folder',
        description: 'Creates a folder and its missing parents',
        risk: 'write',
        inputSchema: { type: 'object', properties: { path: pathProp }, required: ['path'] },
        run: makeDir,
      },
      {
        capabilityId: 'delete',
        name: 'Delete',
        description: 'Deletes a file, a link or an empty folder for good',
        risk: 'destructive',
        inputSchema: { type: 'object', properties: { path: pathProp }, required: ['path'] },
        preview: previewDelete,
        run: deletePath,
      },
    ],
  },
  {
    id: 'text',
    name: 'Text',
    kind: 'text',
    description: 'Checksums and counts of files',
    capabilities: [
      {
        capabilityId: 'hash',
        name: 'Checksum',
        description: 'The digest of a file',
        risk: 'read',
        inputSchema: {
          type: 'object',
          properties: {
            path: pathProp,
            algorithm: { type: 'string', title: 'Algorithm', enum: ['sha256', 'sha1', 'md5'], default: 'sha256' },
          },
          required: ['path'],
        },
        run: hashFile,
      },
      {
        capabilityId: 'count',
        name: 'Count lines and words',
        description: 'Lines, words and bytes of a text file',
        risk: 'read',
        inputSchema: { type: 'object', properties: { path: pathProp }, required: ['path'] },
        run: countText,
      },
    ],
  },
]

const publicCapability = ({ capabilityId, name, description, risk, inputSchema }) => ({ capabilityId, name, description, risk, inputSchema })

export function listTools(kind) {
  const wanted = typeof kind === 'string' && kind.trim() ? kind.trim() : null
  const tools = TOOLS.filter((t) => !wanted || t.kind === wanted).map(({ id, name, kind: k, description }) => ({
    id,
    name,
    kind: k,
    description,
    status: 'ready',
  }))
  return { tools }
}

function findTool(toolId) {
  const tool = TOOLS.find((t) => t.id === toolId)
  if (!tool) throw invalid(`unknown tool '${toolId}'`)
  return tool
}

export function listCapabilities(toolId, refresh) {
  const tool = findTool(toolId)
  return { toolId: tool.id, refreshed: refresh === true, capabilities: tool.capabilities.map(publicCapability) }
}

export async function callCapability(toolId, capabilityId, args, { execute, allowDestructive }) {
  const tool = findTool(toolId)
  const cap = tool.capabilities.find((c) => c.capabilityId === capabilityId)
  if (!cap) throw invalid(`unknown capability '${capabilityId}' of tool '${toolId}'`)
  if (!args || typeof args !== 'object' || Array.isArray(args)) throw invalid('arguments must be an object')
  const input = checkedArguments(cap.inputSchema, args)
  const base = { tool: tool.id, capability: cap.capabilityId }
  if (!execute) {
    const details = cap.preview ? await cap.preview(input) : {}
    return { preview: true, ...base, risk: details.risk ?? cap.risk, ...details, arguments: input }
  }
  const risk = cap.preview ? ((await cap.preview(input)).risk ?? cap.risk) : cap.risk
  if (risk === 'destructive' && !allowDestructive) throw blocked(`${cap.name} needs confirmation (allowDestructive)`)
  return { executed: true, ...base, risk, result: await cap.run(input) }
}

// The arguments with defaults filled in; required ones present and every given one of its type.
function checkedArguments(schema, args) {
  const out = {}
  for (const [key, prop] of Object.entries(schema.properties)) {
    const value = args[key] ?? prop.default
    if (value === undefined) {
      if (schema.required?.includes(key)) throw invalid(`'${key}' is required`)
      continue
    }
    const ok =
      (prop.type === 'string' && typeof value === 'string') ||
      (prop.type === 'boolean' && typeof value === 'boolean') ||
      (prop.type === 'integer' && Number.isInteger(value))
    if (!ok) throw invalid(`'${key}' must be ${prop.type === 'integer' ? 'an integer' : `a ${prop.type}`}`)
    if (prop.enum && !prop.enum.includes(value)) throw invalid(`'${key}' must be one of ${prop.enum.join(', ')}`)
    out[key] = value
  }
  if (typeof out.path === 'string') {
    if (!isAbsolute(out.path)) throw invalid(`'path' must be absolute: ${out.path}`)
    if (out.path.includes('\0')) throw invalid(`'path' holds a NUL character`)
  }
  return out
}

async function lstatOrNull(path) {
  try {
    return await lstat(path)
  } catch (error) {
    if (error.code === 'ENOENT') return null
    throw failed(error.message)
  }
}

const kindOf = (s) => (s.isSymbolicLink() ? 'link' : s.isDirectory() ? 'dir' : s.isFile() ? 'file' : 'other')

async function statPath({ path }) {
  const s = await lstatOrNull(path)
  if (!s) throw failed(`no such file or folder: ${path}`)
  return { path, kind: kindOf(s), size: s.size, modifiedMs: Math.round(s.mtimeMs) }
}

async function listDir({ path, includeHidden, limit }) {
  let names
  try {
    names = await readdir(path)
  } catch (error) {
    throw failed(error.message)
  }
  names.sort()
  const shown = names.filter((n) => includeHidden || !n.startsWith('.'))
  const max = Math.max(0, Math.min(limit, MAX_LIST))
  const entries = []
  for (const name of shown.slice(0, max)) {
    const s = await lstatOrNull(join(path, name))
    if (s) entries.push({ name, kind: kindOf(s), size: s.size })
  }
  return { path, entries, total: shown.length, truncated: shown.length > entries.length }
}

async function previewWrite({ path, text, overwrite }) {
  const s = await lstatOrNull(path)
  const bytes = Buffer.byteLength(text)
  if (s && s.isDirectory()) return { risk: 'write', path, bytes, exists: true, refused: 'the path is a folder' }
  if (s && overwrite) return { risk: 'destructive', path, bytes, exists: true, replaces: { size: s.size } }
  return { risk: 'write', path, bytes, exists: !!s, ...(s ? { refused: 'the file exists and overwrite is not set' } : {}) }
}

async function writeText({ path, text, overwrite }) {
  const bytes = Buffer.byteLength(text)
  if (bytes > MAX_WRITE_BYTES) throw invalid(`the text is larger than ${MAX_WRITE_BYTES} bytes`)
  const s = await lstatOrNull(path)
  if (s && s.isDirectory()) throw denied(`${path} is a folder`)
  if (s && !overwrite) throw failed(`${path} exists; set overwrite to replace it`)
  const temp = join(dirname(path), `.${basename(path)}.zolt-${process.pid}-${Date.now()}.tmp`)
  try {
    await writeFile(temp, text, { flag: 'wx' })
    await rename(temp, path)
  } catch (error) {
    await rm(temp, { force: true }).catch(() => undefined)
    throw failed(error.message)
  }
  return { path, bytes, replaced: !!s }
}

async function makeDir({ path }) {
  const s = await lstatOrNull(path)
  if (s && !s.isDirectory()) throw failed(`${path} exists and is not a folder`)
  try {
    await mkdir(path, { recursive: true })
  } catch (error) {
    throw failed(error.message)
  }
  return { path, created: !s }
}

async function previewDelete({ path }) {
  const s = await lstatOrNull(path)
  if (!s) return { risk: 'destructive', path, exists: false }
  const out = { risk: 'destructive', path, exists: true, kind: kindOf(s), size: s.size }
  if (s.isDirectory()) {
    const entries = await readdir(path).catch(() => [])
    if (entries.length) out.refused = `the folder holds ${entries.length} entries`
  }
  return out
}

async function deletePath({ path }) {
  const s = await lstatOrNull(path)
  if (!s) throw failed(`no such file or folder: ${path}`)
  try {
    if (s.isDirectory()) {
      const entries = await readdir(path)
      if (entries.length) throw denied(`${path} is not empty; only empty folders are deleted`)
      await rmdir(path)
    } else {
      await unlink(path)
    }
  } catch (error) {
    if (error instanceof ToolError) throw error
    throw failed(error.message)
  }
  return { path, deleted: true, kind: kindOf(s) }
}

async function regularFile(path) {
  let s
  try {
    s = await stat(path)
  } catch (error) {
    throw failed(error.message)
  }
  if (!s.isFile()) throw failed(`${path} is not a file`)
  return s
}

async function hashFile({ path, algorithm }) {
  await regularFile(path)
  const hash = createHash(algorithm)
  await new Promise((resolve, reject) => {
    createReadStream(path)
      .on('data', (chunk) => hash.update(chunk))
      .on('end', resolve)
      .on('error', (error) => reject(failed(error.message)))
  })
  return { path, algorithm, digest: hash.digest('hex') }
}

async function countText({ path }) {
  const s = await regularFile(path)
  if (s.size > MAX_TEXT_BYTES) throw failed(`${path} is larger than ${MAX_TEXT_BYTES} bytes`)
  const text = await readFile(path, 'utf8')
  const lines = text === '' ? 0 : text.split('\n').length - (text.endsWith('\n') ? 1 : 0)
  const words = text.split(/\s+/).filter(Boolean).length
  return { path, lines, words, bytes: s.size }
}
