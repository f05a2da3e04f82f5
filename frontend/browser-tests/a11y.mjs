// Accessibility checks for the browser tests: axe-core run inside the page, and the
// contrast of every text on screen measured on the rendered pixels, which decides where
// axe cannot (text over translucent layers, gradients and pictures).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { inflateSync } from 'node:zlib';
import { addStyle } from './harness.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

/**
 * axe's violations of WCAG 2.1 A/AA in the page (or only of its contrast rule), as
 * "rule: target — message" lines.
 */
export async function axeViolations(page, { contrastOnly = false } = {}) {
  // Evaluated rather than added as a script tag: the page's content policy runs no
  // script it did not load itself.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(
    async ({ tags, contrastOnly }) => {
      const result = await window.axe.run(document, {
        runOnly: contrastOnly ? { type: 'rule', values: ['color-contrast'] } : { type: 'tag', values: tags },
        resultTypes: ['violations'],
      });
      return result.violations.flatMap((rule) =>
        rule.nodes.map((node) => {
          const check = [...node.any, ...node.all, ...node.none][0];
          return `${rule.id}: ${node.target.join(' ')} — ${check?.message ?? rule.help}`;
        }),
      );
    },
    { tags: WCAG_TAGS, contrastOnly },
  );
}

/**
 * Every piece of text inside `scope` that is on screen: the boxes of its own lines, its
 * colour with the opacity of every layer it sits in, and whether it counts as large
 * (24 px, or 18.66 px bold). Text of disabled controls is exempt, and so are marks
 * without a letter or digit ("·", "/").
 */
async function textsOnScreen(page, scope) {
  return page.evaluate((scope) => {
    const root = document.querySelector(scope);
    if (!root) return [];
    const parse = (css) => {
      const m = /rgba?\(([\d.]+),? ([\d.]+),? ([\d.]+)(?:,? \/? ?([\d.]+%?))?\)/.exec(css);
      if (!m) return null;
      const a = m[4] === undefined ? 1 : m[4].endsWith('%') ? Number(m[4].slice(0, -1)) / 100 : Number(m[4]);
      return [Number(m[1]), Number(m[2]), Number(m[3]), a];
    };
    const out = new Map();
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent ?? '';
      if (!/[\p{L}\p{N}]/u.test(text)) continue;
      const el = node.parentElement;
      if (!el || el.closest('[disabled], [aria-disabled="true"], :disabled')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      // What of the text shows: inside the window and every box that clips it (a scrolled
      // list, a text kept only for screen readers).
      let view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
      for (let up = el; up && up !== document.documentElement; up = up.parentElement) {
        const style = getComputedStyle(up);
        const clips = style.overflowX !== 'visible' || style.overflowY !== 'visible' || (style.clip !== 'auto' && style.position === 'absolute');
        if (!clips) continue;
        const box = up.getBoundingClientRect();
        view = {
          left: Math.max(view.left, box.left),
          top: Math.max(view.top, box.top),
          right: Math.min(view.right, box.right),
          bottom: Math.min(view.bottom, box.bottom),
        };
      }
      const rects = [...range.getClientRects()]
        .map((r) => ({
          left: Math.max(0, Math.floor(Math.max(r.left, view.left))),
          top: Math.max(0, Math.floor(Math.max(r.top, view.top))),
          right: Math.min(innerWidth, Math.ceil(Math.min(r.right, view.right))),
          bottom: Math.min(innerHeight, Math.ceil(Math.min(r.bottom, view.bottom))),
        }))
        .filter((r) => r.right - r.left >= 2 && r.bottom - r.top >= 2);
      if (rects.length === 0) continue;
      // Text under another layer (a sticky header, a menu) is not what the eye reads there.
      const first = range.getClientRects()[0];
      const hit = document.elementFromPoint(first.left + first.width / 2, first.top + first.height / 2);
      if (!hit || !(el.contains(hit) || hit.contains(el))) continue;
      const style = getComputedStyle(el);
      const colour = parse(style.color);
      if (!colour) continue;
      let alpha = colour[3];
      for (let up = el; up; up = up.parentElement) alpha *= Number(getComputedStyle(up).opacity);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const entry = out.get(el) ?? {
        label: `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : ''} «${(el.textContent ?? '').trim().slice(0, 32)}»`,
        colour: [colour[0], colour[1], colour[2], alpha],
        large,
        rects: [],
      };
      entry.rects.push(...rects);
      out.set(el, entry);
    }
    return [...out.values()];
  }, scope);
}

/**
 * RGBA bytes of a PNG as the browser writes its screenshots (8 bits per channel, RGB or
 * RGBA, not interlaced). Decoded here: handing the picture to the page to decode costs
 * seconds per window.
 */
function decodePng(png) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) throw new Error(`unexpected PNG (depth ${depth}, colour ${colour})`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const out = y * stride;
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? rows[out + x - channels] : 0;
      const up = y > 0 ? rows[out + x - stride] : 0;
      const corner = y > 0 && x >= channels ? rows[out + x - stride - channels] : 0;
      let v = raw[src + x];
      if (filter === 1) v += left;
      else if (filter === 2) v += up;
      else if (filter === 3) v += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        v += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      rows[out + x] = v & 0xff;
    }
  }
  if (channels === 4) return { width, height, data: rows };
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0, j = 0; i < rows.length; i += 3, j += 4) rows.copy(rgba, j, i, i + 3);
  return { width, height, data: rgba };
}

async function windowPixels(page) {
  return decodePng(await page.screenshot({ type: 'png' }));
}

function luminance(r, g, b) {
  const channel = (v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

/**
 * The contrast of each text on screen inside `scope` against what is rendered behind
 * it: the window is taken twice, with the text and with every text made transparent;
 * the pixels where the two differ are the glyphs, the second picture gives the
 * background under each, and the text's colour is laid over it as the browser does.
 * A text's figure is the 5th percentile over its glyph pixels, so a grain dot does not
 * decide it but a lighter part of a gradient does.
 */
export async function measuredContrast(page, scope) {
  const box = await page.evaluate((scope) => {
    const r = document.querySelector(scope)?.getBoundingClientRect();
    return r
      ? {
          left: Math.max(0, Math.floor(r.left)),
          top: Math.max(0, Math.floor(r.top)),
          right: Math.min(innerWidth, Math.ceil(r.right)),
          bottom: Math.min(innerHeight, Math.ceil(r.bottom)),
        }
      : null;
  }, scope);
  if (!box) return [];
  // Parts first drawn mid-entrance (a dialog sliding in) are drawn afresh, a pixel
  // differently, by the first change of their text's colour: make it once before looking.
  // Then a row mounted or a picture painted between the pictures would read as glyphs:
  // the texts must look the same before and after the picture without them.
  await probeText(page, true);
  await probeText(page, false);
  for (let attempt = 0; ; attempt += 1) {
    const shown = await settledPixels(page, box);
    const texts = await textsOnScreen(page, scope);
    if (texts.length === 0) return [];
    await probeText(page, true);
    let hidden;
    try {
      hidden = await windowPixels(page);
    } finally {
      await probeText(page, false);
    }
    const again = await windowPixels(page);
    if (texts.every((text) => text.rects.every((rect) => sameWithin(again, shown, rect)))) return contrastOf(texts, shown, hidden);
    if (attempt === 4) throw new Error('the window kept changing while its text contrast was measured');
  }
}

/** Makes every text transparent (or shows it again) and waits until that is drawn. */
async function probeText(page, hide) {
  await page.evaluate((hide) => {
    if (hide) document.documentElement.setAttribute('data-probe-text', 'hidden');
    else document.documentElement.removeAttribute('data-probe-text');
  }, hide);
  await frames(page);
}

async function frames(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

function sameWithin(a, b, box) {
  for (let y = box.top; y < box.bottom; y += 1) {
    const from = (y * a.width + box.left) * 4;
    const to = (y * a.width + box.right) * 4;
    if (a.data.compare(b.data, from, to, from, to) !== 0) return false;
  }
  return true;
}

/** The window once two pictures taken a couple of frames apart are the same inside `box`. */
async function settledPixels(page, box) {
  let last = await windowPixels(page);
  for (let i = 0; i < 20; i += 1) {
    await frames(page);
    const next = await windowPixels(page);
    if (sameWithin(next, last, box)) return next;
    last = next;
  }
  throw new Error('the window did not settle for its text contrast to be measured');
}

function contrastOf(texts, shown, hidden) {
  const a = shown.data;
  const b = hidden.data;
  const out = [];
  for (const text of texts) {
    const [r, g, bl, alpha] = text.colour;
    const ratios = [];
    for (const rect of text.rects) {
      for (let y = rect.top; y < rect.bottom; y += 1) {
        for (let x = rect.left; x < rect.right; x += 1) {
          const i = (y * shown.width + x) * 4;
          const diff = Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
          if (diff < 12) continue;
          const [br, bg, bb] = [b[i], b[i + 1], b[i + 2]];
          const fg = [r * alpha + br * (1 - alpha), g * alpha + bg * (1 - alpha), bl * alpha + bb * (1 - alpha)];
          const lf = luminance(...fg);
          const lb = luminance(br, bg, bb);
          ratios.push((Math.max(lf, lb) + 0.05) / (Math.min(lf, lb) + 0.05));
        }
      }
    }
    if (ratios.length < 4) continue;
    ratios.sort((x, y) => x - y);
    out.push({ label: text.label, large: text.large, ratio: ratios[Math.floor(ratios.length * 0.05)] });
  }
  return out;
}

/** Adds the rule that makes every text transparent while the page is marked for it. */
export async function prepareContrastProbe(page) {
  await addStyle(
    page,
    `html[data-probe-text='hidden'] *, html[data-probe-text='hidden'] *::before, html[data-probe-text='hidden'] *::after {
       color: transparent !important; -webkit-text-fill-color: transparent !important;
       text-shadow: none !important; caret-color: transparent !important; transition: none !important; }`,
  );
}

/** Texts below 4.5:1 (3:1 when large), as "label ratio" lines. */
export function lowContrast(measured) {
  return measured.filter((m) => m.ratio < (m.large ? 3 : 4.5)).map((m) => `${m.label} ${m.ratio.toFixed(2)}:1`);
}
