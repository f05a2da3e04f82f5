// The window's backdrop: a soft base, three still glows in the accent's colours and a
// faint grain, drawn into one canvas and drawn again only when the window's size, the
// theme or the accent changes. As CSS gradients the same picture was painted afresh under
// every scrolled frame of a list: without a GPU WebKit repaints all that lies under the
// scrolled box, and three radial gradients and a dot pattern cost each frame about 3-4 ms
// there, while the drawn canvas costs about as little as no backdrop at all.

type Rgba = readonly [r: number, g: number, b: number, a: number];

/** A glow: a disc of one accent colour at `strength` alpha, fading out over its outer 65 %. */
interface Glow {
  x: number;
  y: number;
  radius: number;
  colour: 0 | 1 | 2;
  strength: number;
}

/**
 * Where the glows sit in a window `width` × `height` CSS pixels big. Sizes and offsets
 * follow the width (vw), as the design places them: the first above the top left, the
 * second below the bottom right, the third smaller, right of the middle.
 */
function glows(width: number, height: number, light: boolean): Glow[] {
  const vw = width / 100;
  const strength = light ? 0.12 : 0.16;
  return [
    { x: 13 * vw, y: 5 * vw, radius: 23 * vw, colour: 0, strength },
    { x: width - 11 * vw, y: height + vw, radius: 23 * vw, colour: 1, strength },
    { x: 0.4 * width + 15 * vw, y: 0.3 * height + 15 * vw, radius: 15 * vw, colour: 2, strength: light ? 0.12 : 0.1 },
  ];
}

/** A CSS colour as the canvas reads it back ("#rrggbb" or "rgba(r, g, b, a)"); black when unreadable. */
function rgba(ctx: CanvasRenderingContext2D, css: string): Rgba {
  ctx.fillStyle = '#000000';
  ctx.fillStyle = css;
  const value = String(ctx.fillStyle);
  if (value.startsWith('#') && value.length === 7) {
    return [parseInt(value.slice(1, 3), 16), parseInt(value.slice(3, 5), 16), parseInt(value.slice(5, 7), 16), 1];
  }
  const [r, g, b, a = 1] = value.match(/[\d.]+/g)?.map(Number) ?? [];
  return r === undefined || g === undefined || b === undefined ? [0, 0, 0, 1] : [r, g, b, a];
}

const cssRgba = ([r, g, b]: Rgba, alpha: number) => `rgba(${r}, ${g}, ${b}, ${alpha})`;

/**
 * Draws the backdrop for a window `width` × `height` CSS pixels big at `ratio` device
 * pixels per CSS pixel, in the colours `root` carries (its theme and accent tokens).
 */
export function paintBackdrop(canvas: HTMLCanvasElement, root: Element, width: number, height: number, ratio: number): void {
  const pixelsWide = Math.max(1, Math.round(width * ratio));
  const pixelsHigh = Math.max(1, Math.round(height * ratio));
  if (canvas.width !== pixelsWide) canvas.width = pixelsWide;
  if (canvas.height !== pixelsHigh) canvas.height = pixelsHigh;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const style = getComputedStyle(root);
  const token = (name: string) => rgba(ctx, style.getPropertyValue(name).trim());
  const light = root.getAttribute('data-theme') === 'light';
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);

  // The base: an ellipse 120 % of the width across and 90 % of the height deep, centred
  // on the top edge, from the page colour to the deeper one.
  const rx = 1.2 * width;
  const ry = 0.9 * height;
  ctx.save();
  ctx.translate(width / 2, 0);
  ctx.scale(1, ry / rx);
  const base = ctx.createRadialGradient(0, 0, 0, 0, 0, rx);
  base.addColorStop(0, cssRgba(token('--bg'), 1));
  base.addColorStop(1, cssRgba(token('--bg-deep'), 1));
  ctx.fillStyle = base;
  ctx.fillRect(-width / 2, 0, width, (height * rx) / ry);
  ctx.restore();

  const accents: readonly [Rgba, Rgba, Rgba] = [token('--accent'), token('--accent-2'), token('--accent-3')];
  for (const glow of glows(width, height, light)) {
    const colour = accents[glow.colour];
    const fill = ctx.createRadialGradient(glow.x, glow.y, 0, glow.x, glow.y, glow.radius);
    fill.addColorStop(0, cssRgba(colour, glow.strength));
    fill.addColorStop(0.35, cssRgba(colour, glow.strength));
    fill.addColorStop(1, cssRgba(colour, 0));
    ctx.fillStyle = fill;
    ctx.fillRect(glow.x - glow.radius, glow.y - glow.radius, 2 * glow.radius, 2 * glow.radius);
  }

  // The grain: one faint white dot in the middle of every 3 px square.
  const tile = document.createElement('canvas');
  tile.width = tile.height = Math.max(1, Math.round(3 * ratio));
  const dot = tile.getContext('2d');
  if (!dot) return;
  dot.scale(ratio, ratio);
  const grain = dot.createRadialGradient(1.5, 1.5, 0, 1.5, 1.5, 0.6);
  grain.addColorStop(0, 'rgba(255, 255, 255, 0.025)');
  grain.addColorStop(0.5 / 0.6, 'rgba(255, 255, 255, 0.025)');
  grain.addColorStop(1, 'rgba(255, 255, 255, 0)');
  dot.fillStyle = grain;
  dot.fillRect(0, 0, 3, 3);
  const pattern = ctx.createPattern(tile, 'repeat');
  if (!pattern) return;
  // A tile of whole device pixels; at a fractional ratio it is scaled back to 3 px.
  pattern.setTransform(new DOMMatrix().scale((3 * ratio) / tile.width));
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = pattern;
  ctx.fillRect(0, 0, pixelsWide, pixelsHigh);
}
