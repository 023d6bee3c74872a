// The MCP server's information as the program answers it, for the page's tests.
import type { McpInfo } from './mcp';

export const exe = '/opt/cedarlume/quillbridge';
export const snippet = JSON.stringify({ mcpServers: { 'cedarlume-edit': { command: exe } } }, null, 2);

// A server beside the program and Claude Desktop installed but not told about it, unless
// `fields` say otherwise.
export const mcpInfo = (fields: Partial<McpInfo> = {}): McpInfo => ({
  exe, claudeInstalled: true, claudeConfigured: false, snippet, ...fields,
});
