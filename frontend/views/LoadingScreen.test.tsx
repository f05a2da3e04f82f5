import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { LoadingScreen } from './Frame';

// Markup as a browser reads it: white space between tags and inside tags carries nothing.
function squeezed(html: string): string {
  return html
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/>\s+</g, '><')
    .replace(/\s+/g, ' ')
    .replace(/\s*(\/?>)/g, '$1')
    .trim();
}

describe('the page document', () => {
  it('holds the loading screen exactly as React draws it, so nothing moves when the script takes over', () => {
    const page = readFileSync(join(import.meta.dirname, '..', 'index.html'), 'utf8');
    const root = /<div id="root">([\s\S]*)<\/div>\s*<script/.exec(page);
    expect(root).not.toBeNull();
    expect(squeezed(root![1]!)).toBe(squeezed(renderToStaticMarkup(<LoadingScreen />)));
  });
});
