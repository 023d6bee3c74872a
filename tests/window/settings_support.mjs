// The vendor's web service on 127.0.0.1 for the Settings and update tests: it answers the
// update check from a table the test can change, takes analytics uploads, and keeps every
// request with its body. Also a record of the commands the page sends, taken in the page.

import http from 'node:http';
import { inPage, waitFor } from './harness.mjs';

// `answers` maps a URL path to the JSON value served there; other paths answer 404.
export async function startService(answers = {}) {
  const requests = [];
  const server = http.createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      const url = new URL(request.url, 'http://127.0.0.1');
      requests.push({ method: request.method, path: url.pathname, query: url.search, body });
      const answer = service.answers[url.pathname];
      if (request.method === 'POST') {
        response.writeHead(204).end();
      } else if (answer !== undefined) {
        response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
      } else {
        response.writeHead(404).end();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const service = {
    url: `http://127.0.0.1:${server.address().port}`,
    answers,
    requests,
    // The usage events of every analytics upload so far, in the order they arrived.
    analytics: () => requests.filter((r) => r.method === 'POST' && r.path === '/api/telemetry')
      .flatMap((r) => JSON.parse(r.body).events.map((event) => event.e)),
    waitForAnalytics: (name) => waitFor(async () => service.analytics().includes(name), `the analytics event ${name}`),
    updateChecks: () => requests.filter((r) => r.path === '/api/updates/edit'),
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
  return service;
}

// From now on the page keeps the raw text of every command it sends in window.__sent, so
// a test sees the arguments with their keys in the order the page wrote them. The bridge
// itself is frozen; its message channel is not.
export const recordCommands = (driver) =>
  inPage(driver, `
    window.__sent = [];
    const channel = window.webkit.messageHandlers.cedar;
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (text) => { window.__sent.push(text); return post(text); };`);

// The arguments of every `cmd` sent since recordCommands, each as the page wrote it.
export const sentArgs = (driver, cmd) =>
  inPage(driver, `return window.__sent.map((t) => JSON.parse(t)).filter((m) => m.cmd === a[0])
    .map((m) => JSON.stringify(m.args));`, cmd);
