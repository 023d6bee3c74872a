// The peer for the quillbridge benchmarks: a minimal stdio MCP server built with the same
// SDK, offering one tool, so start-up and ping round trips can be timed side by side.
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';

const server = new McpServer({ name: 'sdk-peer', version: '0.1.0' });
server.registerTool('edit_image', { description: 'Does nothing.' }, async () => ({
  content: [{ type: 'text', text: 'done' }],
}));
await server.connect(new StdioServerTransport());
