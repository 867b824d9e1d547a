// The official SDK's client against a gateway: node sdk_client.mjs BASE_URL TOKEN PATH. Prints one JSON
// line with what it saw: the server's name and version, the tool names, two tool results, how the gateway
// refused a request larger than it takes (and that the session went on), and how it refused a wrong or
// missing token, as the SDK reads those refusals.
import { extractWWWAuthenticateParams } from '@modelcontextprotocol/sdk/client/auth.js'
import { Client } from '@modelcontextprotocol/sdk/client/index.js'
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js'

const [base, token, path] = process.argv.slice(2)
const endpoint = new URL(`${base}/mcp/`)

// A client whose transport keeps the last reply it fetched, so its headers can be read as the SDK reads them.
function clientWith(headers) {
  const seen = { response: null }
  const transport = new StreamableHTTPClientTransport(endpoint, {
    requestInit: { headers },
    fetch: async (url, init) => (seen.response = await fetch(url, init)),
  })
  return { client: new Client({ name: 'sdk-check', version: '1.0.0' }), transport, seen }
}

const refusal = (error) => ({ code: error?.code ?? null, message: String(error?.message ?? error) })

const { client, transport } = clientWith({ Authorization: `Bearer ${token}` })
await client.connect(transport)
const listed = await client.listTools()
const tools = await client.callTool({ name: 'list_tools', arguments: {} })
const stat = () =>
  client.callTool({
    name: 'call_capability',
    arguments: { tool_id: 'files', capability_id: 'stat', arguments: { path }, execute: true },
  })
const first = await stat()
const server = client.getServerVersion()

// Two MiB of text in one request: refused whole, with an answer, and the session stays usable.
let tooLarge = null
try {
  await client.callTool({
    name: 'call_capability',
    arguments: { tool_id: 'text', capability_id: 'count', arguments: { text: 'x'.repeat(2 * 1024 * 1024) }, execute: false },
  })
} catch (error) {
  tooLarge = refusal(error)
}
const afterTooLarge = await stat()
await client.close()

// A wrong token and no token at all, each refused with the scheme to use.
async function refused(headers) {
  const other = clientWith(headers)
  try {
    await other.client.connect(other.transport)
    return { connected: true }
  } catch (error) {
    const response = other.seen.response
    return {
      ...refusal(error),
      status: response?.status ?? null,
      challenge: response?.headers.get('www-authenticate') ?? null,
      params: response ? extractWWWAuthenticateParams(response) : null,
    }
  }
}
const wrongToken = await refused({ Authorization: 'Bearer not-the-token' })
const noToken = await refused({})

process.stdout.write(
  JSON.stringify({
    server,
    names: listed.tools.map((t) => t.name).sort(),
    tools: tools.structuredContent,
    stat: first.structuredContent,
    tooLarge,
    afterTooLarge: afterTooLarge.structuredContent,
    wrongToken,
    noToken,
  }) + '\n',
)
