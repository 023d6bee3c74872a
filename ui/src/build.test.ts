// @vitest-environment node
import { expect, it } from 'vitest';
import { build, type Rolldown } from 'vite';

const root = decodeURIComponent(new URL('..', import.meta.url).pathname);

async function buildPage(): Promise<(Rolldown.OutputChunk | Rolldown.OutputAsset)[]> {
  const result = await build({ root, logLevel: 'silent', build: { write: false } });
  return (Array.isArray(result) ? result[0] : (result as Rolldown.RolldownOutput)).output;
}

it('builds the entry page, the main module, the lazy opener module and one style sheet', async () => {
  const files = await buildPage();
  const chunks = files.filter((file): file is Rolldown.OutputChunk => file.type === 'chunk');
  const main = chunks.find((chunk) => chunk.isEntry)!;
  const opener = chunks.find((chunk) => chunk.isDynamicEntry)!;
  const css = files.find((file) => file.fileName.endsWith('.css'))!;

  expect(files.map((file) => file.fileName.replace(/-[\w-]{8}\./, '-#.')).sort()).toEqual([
    'assets/index-#.css',
    'assets/index-#.js',
    'assets/index-#.js',
    'index.html',
  ]);
  expect(opener.facadeModuleId).toMatch(/\/src\/host\/opener\/index\.ts$/);
  expect(main.dynamicImports).toEqual([opener.fileName]);
  expect(main.code).not.toContain('plugin:opener|open_url');
  // The opener uses the main module's invoke rather than a copy of its own.
  expect(opener.imports).toEqual([main.fileName]);

  const html = files.find((file) => file.fileName === 'index.html') as Rolldown.OutputAsset;
  expect(html.source).toContain(`<script type="module" crossorigin src="/${main.fileName}"></script>`);
  expect(html.source).toContain(`<link rel="stylesheet" crossorigin href="/${css.fileName}">`);
  expect(String(html.source).match(/<script/g)).toHaveLength(1);
}, 60_000);
