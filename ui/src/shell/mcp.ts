// The MCP server's registration with Claude Desktop, as the Settings dialog shows and
// changes it, and the configuration snippet for any other MCP client.
import { rejectionText } from '../common/format';
import { invoke } from '../host/core';
import type { PageState } from '../state';

export interface McpInfo {
  exe: string | null;
  claudeInstalled: boolean;
  claudeConfigured: boolean;
  snippet: string | null;
}

// What the dialog's MCP block shows: the missing-server note, the connected row, or the
// connect row.
export type McpShape = 'missing' | 'connected' | 'connect';

export function mcpShape(info: McpInfo | null): McpShape {
  if (!info?.exe) return 'missing';
  return info.claudeConfigured ? 'connected' : 'connect';
}

// Never fails: a refused request leaves no information, which shows as a missing server.
export async function refreshMcpInfo(page: PageState): Promise<void> {
  try {
    page.mcpInfo = await invoke<McpInfo>('mcp_info');
  } catch {
    page.mcpInfo = null;
  }
}

// Clears the message, asks for the change and, once it is made, refreshes the information;
// a refusal becomes the message. Answers whether the change was made.
async function changeRegistration(page: PageState, command: string): Promise<boolean> {
  page.mcpMessage = '';
  try {
    await invoke(command);
  } catch (error) {
    page.mcpMessage = rejectionText(error);
    return false;
  }
  await refreshMcpInfo(page);
  return true;
}

// The message comes after the refreshed information, so the row already reads as connected.
export async function connectClaude(page: PageState): Promise<void> {
  if (await changeRegistration(page, 'mcp_add_claude')) {
    page.mcpMessage = 'Added. Restart Claude Desktop and the tools appear automatically.';
  }
}

export async function disconnectClaude(page: PageState): Promise<void> {
  await changeRegistration(page, 'mcp_remove_claude');
}

// A refused clipboard leaves the snippet on screen for the user to copy by hand.
export async function copyConfig(page: PageState): Promise<void> {
  const snippet = page.mcpInfo?.snippet;
  if (!snippet) return;
  try {
    await navigator.clipboard.writeText(snippet);
    page.mcpMessage = 'Copied.';
  } catch {
    page.mcpMessage = 'Copy failed. Select the snippet text and copy it manually.';
  }
}
