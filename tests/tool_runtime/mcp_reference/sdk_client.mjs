// The official SDK's client against a gateway: node sdk_client.mjs BASE_URL TOKEN PATH. Prints one JSON
// line with what it saw: the server's name and version, the tool names, and two tool results.
import { Client } from '@modelcontextprotocol/sdk/client/index.js'
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js'

const [base, token, path] = process.argv.slice(2)
const transport = new StreamableHTTPClientTransport(new URL(`${base}/mcp/`), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
})
const client = new Client({ name: 'sdk-check', version: '1.0.0' })
await client.connect(transport)
const listed = await client.listTools()
const tools = await client.callTool({ name: 'list_tools', arguments: {} })
const stat = await client.callTool({
  name: 'call_capability',
  arguments: { tool_id: 'files', capability_id: 'stat', arguments: { path }, execute: true },
})
const server = client.getServerVersion()
process.stdout.write(
  JSON.stringify({
    server,
    names: listed.tools.map((t) => t.name).sort(),
    tools: tools.structuredContent,
    stat: stat.structuredContent,
  }) + '\n',
)
await client.close()
