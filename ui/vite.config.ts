import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

// The build output is compiled into the program as it is, so it holds exactly the entry
// page, the main module, the lazily loaded opener module and one style sheet.
export default defineConfig({
  plugins: [svelte(), svelteTesting()],
  publicDir: false,
  build: {
    // The program serves every script itself under a hash-based policy; the opener module
    // needs nothing but the main module, which is always loaded first.
    modulePreload: false,
    sourcemap: false,
    reportCompressedSize: false,
    rolldownOptions: {
      // Every file of the page carries the entry's name and a content hash, the lazily
      // loaded chunk included.
      output: { chunkFileNames: 'assets/index-[hash].js' },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts'],
    // A loaded two-core machine can take seconds to transform a module on first import.
    testTimeout: 30000,
  },
});
