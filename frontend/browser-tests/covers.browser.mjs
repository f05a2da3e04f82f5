// Cover images are drawn once into a canvas of the cover's size instead of being scaled by
// the engine on every painted frame. What the canvas shows must be what the image element
// showed: the picture cropped and centred as `object-fit: cover` does, over the same shade.
import { deflateSync } from 'node:zlib';
import { addStyle, assert, difference, pixels, test } from './harness.mjs';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/**
 * A picture of Steam's library cover size (1,200 × 1,800): smooth gradients, with pure red
 * bands along the top and bottom that a 3 : 4 cover crops away. A cover that stretched
 * the picture, or cropped it off centre, would show red.
 */
function coverPicture() {
  const width = 1200;
  const height = 1800;
  const band = 80;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const i = row + 1 + x * 3;
      const red = y < band || y >= height - band;
      raw[i] = red ? 255 : 20;
      raw[i + 1] = red ? 0 : Math.round(60 + (140 * x) / width);
      raw[i + 2] = red ? 0 : Math.round(200 - (120 * y) / height);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** The first backlog card's canvas: its bitmap's size against its box's in device pixels. */
function canvasSize(page) {
  return page
    .locator('[data-testid="game-card"]')
    .first()
    .locator('canvas.k-cover__img')
    .evaluate((canvas) => ({
      bitmap: [canvas.width, canvas.height],
      box: [Math.round(canvas.offsetWidth * devicePixelRatio), Math.round(canvas.offsetHeight * devicePixelRatio)],
      fallbackHidden: getComputedStyle(canvas.parentElement.querySelector('.k-cover__fallback')).visibility === 'hidden',
    }));
}

/** Pixels that are the picture's red bands, under any part of the shade. */
function redPixels(shot) {
  const bytes = Buffer.from(shot.data, 'base64');
  let count = 0;
  for (let i = 0; i < bytes.length; i += 4) if (bytes[i] > 100 && bytes[i + 1] < 40) count++;
  return count;
}

test('covers: a loaded image is drawn cropped like object-fit: cover, at the cover’s size, and again after a resize', async ({ browser, site }) => {
  const picture = coverPicture();
  for (const deviceScaleFactor of [1, 2]) {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 800 },
      deviceScaleFactor,
      colorScheme: 'dark',
      reducedMotion: 'reduce',
    });
    try {
      await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: picture }));
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(String(error)));
      await page.goto(site.url);
      const card = page.locator('[data-testid="game-card"]').first();
      await card.locator('.k-cover.has-image').waitFor({ timeout: 30000 });

      const drawn = await canvasSize(page);
      assert(drawn.bitmap.join() === drawn.box.join(), `×${deviceScaleFactor}: bitmap ${drawn.bitmap} for a box of ${drawn.box}`);
      assert(drawn.fallbackHidden, `×${deviceScaleFactor}: the drawn fallback stays painted under a loaded picture`);

      // The reference: the engine's own object-fit: cover of the same picture, in the
      // canvas's place under the shade.
      const cover = card.locator('.k-cover');
      const canvasShot = await pixels(page, cover);
      await addStyle(page, '.ref-cover { position: absolute; inset: 0; width: 100%; height: 100%; object-fit: cover; }');
      await card.locator('canvas.k-cover__img').evaluate((canvas) => {
        const reference = document.createElement('img');
        reference.className = 'ref-cover';
        reference.src = canvas.previousElementSibling.src;
        canvas.after(reference);
        canvas.style.visibility = 'hidden';
        return reference.decode();
      });
      const referenceShot = await pixels(page, cover);
      const diff = difference(canvasShot, referenceShot);
      console.log(`  cover ×${deviceScaleFactor}: worst square ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)} (of 255)`);
      assert(redPixels(referenceShot) === 0, `×${deviceScaleFactor}: the reference shows the cropped bands`);
      assert(redPixels(canvasShot) === 0, `×${deviceScaleFactor}: the canvas shows ${redPixels(canvasShot)} pixels of the cropped bands`);
      assert(
        diff.worst <= 4 && diff.mean <= 0.75,
        `×${deviceScaleFactor}: the canvas differs from object-fit: cover (worst ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)})`,
      );

      // A narrower window narrows the columns; the picture is drawn again at the new size.
      await card.locator('.ref-cover').evaluate((reference) => {
        reference.previousElementSibling.style.visibility = '';
        reference.remove();
      });
      const before = drawn.box.join();
      await page.setViewportSize({ width: 1000, height: 800 });
      await page.waitForFunction((old) => {
        const canvas = document.querySelector('[data-testid="game-card"] canvas.k-cover__img');
        const box = [Math.round(canvas.offsetWidth * devicePixelRatio), Math.round(canvas.offsetHeight * devicePixelRatio)];
        return box.join() !== old && canvas.width === box[0] && canvas.height === box[1];
      }, before);
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    } finally {
      await context.close();
    }
  }
});
