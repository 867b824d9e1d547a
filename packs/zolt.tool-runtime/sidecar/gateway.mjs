// The tool-runtime gateway: a loopback HTTP service that offers a few local tools over the Model Context
// Protocol (streamable HTTP on /mcp/) behind a bearer token, and answers /health without one.
//
// Address: 127.0.0.1 and the port in ZOLT_HTTP_PORT, else the port of the baseUrl in the pack's
// config.json (one folder up from here), else 18778. Token: ZOLT_HTTP_TOKEN, else a fresh random one
// written to "http-token" in the run-time folder (ZOLT_RUNTIME_DIR, else LOCALAPPDATA or XDG_DATA_HOME, else
// the home folder, joined with ".zolt-tool-manager").
import { randomBytes, randomUUID, timingSafeEqual } from 'node:crypto'
import { chmodSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { homedir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js'
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js'
import { z } from 'zod'
import { callCapability, listCapabilities, listTools } from './tools.mjs'

export const GATEWAY_VERSION = '1.0.0'
const HOST = '127.0.0.1'
const DEFAULT_PORT = 18778
const MAX_REQUEST_BYTES = 1024 * 1024
// Past the limit the rest of a request is still read, and dropped, up to this much more, so a client that
// is still sending reads the answer instead of a reset connection; beyond it the connection is closed.
const MAX_DISCARD_BYTES = 64 * 1024 * 1024
const MAX_SESSIONS = 64
const SESSION_IDLE_MS = 10 * 60 * 1000

const here = dirname(fileURLToPath(import.meta.url))

const envText = (name) => {
  const v = process.env[name]
  return typeof v === 'string' && v.trim() ? v.trim() : null
}

function configuredPort() {
  const fromEnv = envText('ZOLT_HTTP_PORT')
  if (fromEnv) {
    const n = Number(fromEnv)
    if (Number.isInteger(n) && n >= 0 && n <= 65535) return n
    throw new Error(`ZOLT_HTTP_PORT is not a port: ${fromEnv}`)
  }
  try {
    const config = JSON.parse(readFileSync(join(here, '..', 'config.json'), 'utf8'))
    const port = new URL(String(config.baseUrl)).port
    if (port) return Number(port)
  } catch {
    // no configuration, or no port in it
  }
  return DEFAULT_PORT
}

export function runtimeDir() {
  const explicit = envText('ZOLT_RUNTIME_DIR')
  if (explicit) return explicit
  const local = envText('LOCALAPPDATA') ?? envText('XDG_DATA_HOME')
  return join(local ?? homedir() ?? '.', '.zolt-tool-manager')
}

// The token the program reads: written through a temporary file so it never sees half of one.
function bearerToken() {
  const fromEnv = envText('ZOLT_HTTP_TOKEN')
  if (fromEnv) return fromEnv
  const token = randomBytes(32).toString('hex')
  const dir = runtimeDir()
  mkdirSync(dir, { recursive: true, mode: 0o700 })
  const file = join(dir, 'http-token')
  const temp = `${file}.${process.pid}.tmp`
  writeFileSync(temp, `${token}\n`, { mode: 0o600 })
  chmodSync(temp, 0o600)
  renameSync(temp, file)
  return token
}

function authorized(header, token) {
  if (typeof header !== 'string' || !header.startsWith('Bearer ')) return false
  const given = Buffer.from(header.slice('Bearer '.length))
  const expected = Buffer.from(token)
  return given.length === expected.length && timingSafeEqual(given, expected)
}

function toolResult(value) {
  return { content: [{ type: 'text', text: JSON.stringify(value) }], structuredContent: value }
}

function toolError(error) {
  const value = { error: error.message, errorType: error.errorType ?? 'failed' }
  return { isError: true, content: [{ type: 'text', text: JSON.stringify(value) }], structuredContent: value }
}

async function run(fn) {
  try {
    return toolResult(await fn())
  } catch (error) {
    return toolError(error)
  }
}

function newMcpServer() {
  const server = new McpServer({ name: 'zolt-tool-manager', version: GATEWAY_VERSION })
  server.registerTool('list_tools', { description: 'The local tools this gateway offers', inputSchema: { kind: z.string().optional() } }, async ({ kind }) =>
    run(() => listTools(kind)),
  )
  server.registerTool(
    'list_capabilities',
    {
      description: 'The capabilities of one tool, with their risk and input schema',
      inputSchema: { tool_id: z.string(), refresh: z.boolean().optional() },
    },
    async ({ tool_id, refresh }) => run(() => listCapabilities(tool_id, refresh)),
  )
  server.registerTool(
    'call_capability',
    {
      description: 'Previews (execute false) or runs one capability of a tool',
      inputSchema: {
        tool_id: z.string(),
        capability_id: z.string(),
        arguments: z.any().optional(),
        execute: z.boolean().optional(),
        allowDestructive: z.boolean().optional(),
      },
    },
    async (args) =>
      run(() =>
        callCapability(args.tool_id, args.capability_id, args.arguments ?? {}, {
          execute: args.execute === true,
          allowDestructive: args.allowDestructive === true,
        }),
      ),
  )
  return server
}

function sendJson(res, status, value, headers = {}) {
  res.writeHead(status, { 'content-type': 'application/json', ...headers })
  res.end(JSON.stringify(value))
}

// The request's body, up to `limit` bytes kept: { text, size, whole }. Past the limit the bytes are read
// and dropped (text is null); past the limit and MAX_DISCARD_BYTES reading stops and whole is false.
function readBody(req, limit = MAX_REQUEST_BYTES) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    const declared = Number(req.headers['content-length'])
    if (Number.isFinite(declared) && declared > limit + MAX_DISCARD_BYTES) {
      req.pause()
      return resolve({ text: null, size: declared, whole: false })
    }
    req.on('data', (chunk) => {
      size += chunk.length
      if (size <= limit) {
        chunks.push(chunk)
        return
      }
      chunks.length = 0
      if (size > limit + MAX_DISCARD_BYTES) {
        req.pause()
        resolve({ text: null, size, whole: false })
      }
    })
    req.on('end', () => resolve({ text: size <= limit ? Buffer.concat(chunks).toString('utf8') : null, size, whole: true }))
    req.on('error', reject)
  })
}

// An answer after a body that was not read to its end closes the connection once it is sent.
function closingHeaders(req, res, body) {
  if (body.whole) return {}
  res.on('finish', () => req.destroy())
  return { connection: 'close' }
}

// 401 with the scheme the client must use (and, when it sent a token, that the token was refused).
function sendUnauthorized(req, res, body) {
  const challenge = req.headers.authorization ? 'Bearer error="invalid_token"' : 'Bearer'
  sendJson(res, 401, { error: 'unauthorized' }, { 'www-authenticate': challenge, ...closingHeaders(req, res, body) })
}

function sendTooLarge(req, res, body) {
  sendJson(
    res,
    413,
    { jsonrpc: '2.0', error: { code: -32600, message: `Request body larger than ${MAX_REQUEST_BYTES} bytes` }, id: null },
    closingHeaders(req, res, body),
  )
}

export async function startGateway({ port = configuredPort(), token = bearerToken() } = {}) {
  // Sessions by id; idle ones and the oldest beyond the cap are closed, since clients never end theirs.
  const sessions = new Map()
  const closeSession = (id) => {
    const s = sessions.get(id)
    if (!s) return
    sessions.delete(id)
    void s.transport.close().catch(() => undefined)
  }
  const sweep = setInterval(() => {
    const now = Date.now()
    for (const [id, s] of sessions) if (now - s.used > SESSION_IDLE_MS) closeSession(id)
  }, 60 * 1000)
  sweep.unref()

  const handleMcp = async (req, res) => {
    if (!authorized(req.headers.authorization, token)) {
      // Read (and drop) what came first, so the client reads the answer rather than a reset.
      return sendUnauthorized(req, res, await readBody(req, 0))
    }
    const id = req.headers['mcp-session-id']
    let body
    if (req.method === 'POST') {
      const read = await readBody(req)
      if (read.text === null) return sendTooLarge(req, res, read)
      try {
        body = JSON.parse(read.text)
      } catch {
        return sendJson(res, 400, { jsonrpc: '2.0', error: { code: -32700, message: 'Parse error' }, id: null })
      }
    }
    if (typeof id === 'string' && id) {
      const s = sessions.get(id)
      if (!s) return sendJson(res, 404, { jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null })
      s.used = Date.now()
      return s.transport.handleRequest(req, res, body)
    }
    if (req.method !== 'POST') return sendJson(res, 400, { jsonrpc: '2.0', error: { code: -32000, message: 'No session' }, id: null })
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: true,
      onsessioninitialized: (sid) => {
        sessions.set(sid, { transport, used: Date.now() })
        while (sessions.size > MAX_SESSIONS) closeSession(sessions.keys().next().value)
      },
    })
    transport.onclose = () => {
      if (transport.sessionId) sessions.delete(transport.sessionId)
    }
    await newMcpServer().connect(transport)
    return transport.handleRequest(req, res, body)
  }

  const server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0]
    if (path === '/health' && req.method === 'GET') {
      return sendJson(res, 200, { status: 'ok', version: GATEWAY_VERSION, transport: 'streamable-http' })
    }
    if (path === '/mcp' || path === '/mcp/') {
      handleMcp(req, res).catch((error) => {
        if (!res.headersSent) sendJson(res, error.status ?? 500, { error: String(error.message ?? error) })
        else res.end()
      })
      return
    }
    sendJson(res, 404, { error: 'not found' })
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, HOST, resolve)
  })
  return {
    port: server.address().port,
    close: () => {
      clearInterval(sweep)
      for (const id of [...sessions.keys()]) closeSession(id)
      return new Promise((resolve) => server.close(resolve))
    },
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  startGateway().then(
    ({ port }) => {
      process.stdout.write(`zolt-tool-manager ${GATEWAY_VERSION} listening on http://${HOST}:${port}\n`)
      const stop = () => process.exit(0)
      process.on('SIGTERM', stop)
      process.on('SIGINT', stop)
    },
    (error) => {
      process.stderr.write(`zolt-tool-manager: ${error.message}\n`)
      process.exit(1)
    },
  )
}
