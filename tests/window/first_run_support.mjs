// Helpers of the first-run test: a slow model host in front of the loopback file server,
// and where the program keeps its first-run marker and its settings.

import http from 'node:http';
import path from 'node:path';
import { inPage } from './harness.mjs';

// Hands on the file server's replies one piece at a time with a pause after each, so a
// download of the editor set at its real size reports progress for as long as the test
// needs and never fills the disk.
export function startTricklingHost(upstream, pauseMs = 20) {
  const server = http.createServer((request, response) => {
    const forwarded = http.get(upstream + request.url, { headers: request.headers }, (reply) => {
      response.writeHead(reply.statusCode, reply.headers);
      reply.on('data', (piece) => {
        response.write(piece);
        reply.pause();
        setTimeout(() => reply.resume(), pauseMs);
      });
      reply.on('end', () => response.end());
    });
    forwarded.on('error', () => response.destroy());
    // The program drops the connection when a download is cancelled.
    response.on('close', () => forwarded.destroy());
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      close: () => {
        server.closeAllConnections();
        server.close();
      },
    }));
  });
}

// The roaming application folder of a home made by freshHome.
const roamingFolder = (home) => path.join(home.config, 'com.cedarlume.edit');
export const markerFile = (home) => path.join(roamingFolder(home), 'onboarded');
export const settingsFile = (home) => path.join(roamingFolder(home), 'settings.json');

// What the wizard shows: the heading, each card's state line and whether it can be
// pressed, the progress row, the note and the action buttons.
export const wizardView = (driver) => inPage(driver, `
  const wizard = document.querySelector('.wizard-overlay .wizard');
  if (!wizard) return null;
  const texts = (selector) => [...wizard.querySelectorAll(selector)].map((e) => e.textContent.trim());
  return {
    heading: texts('h3')[0],
    cards: [...wizard.querySelectorAll('.pick')].map((card) =>
      [card.querySelector('.pick-state').textContent, card.disabled ? 'disabled' : 'enabled']),
    row: texts('.dlrow .hint')[0] ?? null,
    note: texts('.dl-note')[0] ?? null,
    actions: texts('.wiz-actions button'),
  };`);
