// Covers are drawn once into canvases of the cover's size instead of being built of
// elements the engine paints again on every frame. What the canvases show must be what
// the elements showed: the picture cropped and centred as `object-fit: cover` does, the
// drawn face's gradient, grain and initials, the shade, and the rounded corners.
import { deflateSync } from 'node:zlib';
import { addStyle, assert, difference, openPage, pixels, test } from './harness.mjs';
import { bigBootstrap } from './perf.browser.mjs';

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

let madePicture = null;
/** The cover picture, made once: deflating 1,200 × 1,800 pixels for every request is slow. */
const onePicture = () => (madePicture ??= coverPicture());

/**
 * A page on `games` games, each with a picture of its own so that every cover that loads
 * is a request; the image hosts answer with the cover picture and note each address.
 */
async function pageWithOwnPictures(browser, site, games = 2000) {
  const dataset = bigBootstrap(games);
  for (const game of dataset.games) game.imageUrl = game.imageUrl.replace(/\/apps\/\d+\//, `/apps/${game.appId}/`);
  const opened = await openPage(browser, site, { dataset, fixedClock: false });
  const requested = new Set();
  await opened.context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
    requested.add(route.request().url());
    return route.fulfill({ status: 200, contentType: 'image/png', body: onePicture() });
  });
  await opened.page.waitForSelector('[data-testid="game-card"]');
  return { ...opened, requested };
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
      faceHidden: getComputedStyle(canvas.parentElement.querySelector('.k-cover__face')).visibility === 'hidden',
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
  const picture = onePicture();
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
      assert(drawn.faceHidden, `×${deviceScaleFactor}: the drawn face stays painted under a loaded picture`);

      // The reference: the engine's own object-fit: cover of the same picture, in the
      // canvas's place, in the cover's corners and under the shade as elements.
      const cover = card.locator('.k-cover');
      const canvasShot = await pixels(page, cover);
      await addStyle(
        page,
        `${REFERENCE_SHADE}
        .ref-cover { position: absolute; inset: 0; width: 100%; height: 100%; object-fit: cover; border-radius: inherit; }`,
      );
      await card.locator('canvas.k-cover__img').evaluate((canvas) => {
        const reference = document.createElement('img');
        reference.className = 'ref-cover';
        reference.src = canvas.previousElementSibling.src;
        const shade = document.createElement('div');
        shade.className = 'ref-shade';
        canvas.after(reference, shade);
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
        reference.nextElementSibling.remove();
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

/** The shade the covers had as an element, for the references. */
const REFERENCE_SHADE = '.ref-shade { position: absolute; inset: 45% 0 0; background: linear-gradient(to bottom, transparent, rgb(0 0 0 / 55%)); }';

/** The face's colour pair for a game: the hash of its id and name picks one of eight. */
function facePair(appId, name) {
  let hash = 0;
  const text = `${appId}-${name}`;
  for (let i = 0; i < text.length; i++) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(hash) % 8;
}

/** A crop of a picture from `pixels`: rows [top, bottom) of it. */
function rows(shot, top, bottom) {
  const bytes = Buffer.from(shot.data, 'base64');
  return { width: shot.width, height: bottom - top, data: bytes.subarray(top * shot.width * 4, bottom * shot.width * 4).toString('base64') };
}

test('covers: the drawn face is the gradient, grain, shade and rounded corners the elements drew, with the initials on it', async ({
  browser,
  site,
}) => {
  const dataset = bigBootstrap(40);
  for (const game of dataset.games) game.imageUrl = null;
  for (const deviceScaleFactor of [1, 2]) {
    const { page, context, errors } = await openPage(browser, site, { dataset, deviceScaleFactor, fixedClock: false });
    try {
      const card = page.locator('[data-testid="game-card"]').first();
      const cover = card.locator('.k-cover');
      const shownName = await card.locator('.k-card__name').innerText();
      const game = dataset.games.find((g) => shownName === (g.localizedName || g.name));
      assert(game, `no game for the card "${shownName}"`);
      const face = await cover.locator('canvas.k-cover__face').evaluate((canvas) => {
        const { width, height } = canvas;
        const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
        // The initials: white on a face whose colours are all darker than #868686.
        let white = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] > 200 && data[i + 2] > 200) white++;
        return {
          bitmap: [width, height],
          box: [Math.round(canvas.offsetWidth * devicePixelRatio), Math.round(canvas.offsetHeight * devicePixelRatio)],
          cornerAlpha: data[3],
          white,
        };
      });
      assert(face.bitmap.join() === face.box.join(), `×${deviceScaleFactor}: face bitmap ${face.bitmap} for a box of ${face.box}`);
      assert(face.cornerAlpha === 0, `×${deviceScaleFactor}: the face's rounded corner is painted (alpha ${face.cornerAlpha})`);
      assert(face.white > 20 * deviceScaleFactor ** 2, `×${deviceScaleFactor}: ${face.white} white pixels; the initials are missing`);

      // The reference: the face as elements drew it, the initials left out, in the face's place.
      const canvasShot = await pixels(page, cover);
      const pair = facePair(game.appId, game.name);
      await addStyle(
        page,
        `${REFERENCE_SHADE}
        .ref-face { position: absolute; inset: 0; border-radius: inherit; background: linear-gradient(150deg, var(--cover-pair-${pair})); }
        .ref-face::after { content: ''; position: absolute; inset: 0; background-image: radial-gradient(rgb(255 255 255 / 5.6%) 0.5px, transparent 0.7px); background-size: 3px 3px; }`,
      );
      await cover.locator('canvas.k-cover__face').evaluate((canvas) => {
        const reference = document.createElement('div');
        reference.className = 'ref-face';
        const shade = document.createElement('div');
        shade.className = 'ref-shade';
        canvas.after(reference, shade);
        canvas.style.visibility = 'hidden';
      });
      const referenceShot = await pixels(page, cover);
      // Above and below the initials' line.
      const h = canvasShot.height;
      for (const [name, top, bottom] of [
        ['top', 0, Math.floor(h * 0.36)],
        ['bottom', Math.ceil(h * 0.64), h],
      ]) {
        const diff = difference(rows(canvasShot, top, bottom), rows(referenceShot, top, bottom));
        console.log(`  face ×${deviceScaleFactor} ${name}: worst square ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)} (of 255)`);
        assert(
          diff.worst <= 4 && diff.mean <= 0.75,
          `×${deviceScaleFactor}: the face's ${name} differs from the elements' (worst ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)})`,
        );
      }
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    } finally {
      await context.close();
    }
  }
});

test('sparklines: the painted curve is the area, line and dot the vector drawing showed, in the tone and look of the moment', async ({
  browser,
  site,
}) => {
  // Two points make a straight line whose vector drawing can be written out here.
  const dataset = bigBootstrap(40);
  for (const game of dataset.games) {
    game.imageUrl = null;
    game.history = [
      { ts: 1_700_000_000, minutes: 120 },
      { ts: 1_700_086_400, minutes: 720 },
    ];
  }
  const reference = `<svg class="k-spark k-spark--accent ref-spark" viewBox="0 0 240 64" preserveAspectRatio="none" overflow="visible">
    <defs><linearGradient id="ref-fade" x1="0" x2="0" y1="0" y2="1">
      <stop offset="0%" stop-color="currentColor" stop-opacity="0.3" /><stop offset="100%" stop-color="currentColor" stop-opacity="0" />
    </linearGradient></defs>
    <path d="M3,56 L237,8 L237,64 L3,64 Z" fill="url(#ref-fade)" stroke="none" />
    <path d="M3,56 L237,8" fill="none" stroke="currentColor" stroke-width="1.8" vector-effect="non-scaling-stroke" stroke-linecap="round" />
    <circle cx="237" cy="8" r="2.6" fill="currentColor" />
  </svg>`;
  for (const deviceScaleFactor of [1, 2]) {
    const { page, context, errors } = await openPage(browser, site, { dataset, deviceScaleFactor, fixedClock: false });
    try {
      await page.click('[data-testid="nav.recent"]');
      const spark = page.locator('[data-testid="game-card"] .k-card__spark').first();
      const canvas = spark.locator('canvas.k-spark');
      const twoFrames = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
      await canvas.waitFor();
      // Painted by the resize observer in the frame it is first laid out.
      await twoFrames();
      const bitmap = await canvas.evaluate((c) => [
        c.width,
        c.height,
        Math.round(c.offsetWidth * devicePixelRatio),
        Math.round(c.offsetHeight * devicePixelRatio),
      ]);
      assert(
        bitmap[0] === bitmap[2] && bitmap[1] === bitmap[3],
        `×${deviceScaleFactor}: bitmap ${bitmap.slice(0, 2)} for a box of ${bitmap.slice(2)}`,
      );
      await canvas.evaluate((c, markup) => {
        c.insertAdjacentHTML('afterend', markup);
        c.nextElementSibling.style.display = 'none';
      }, reference);
      const show = (which) =>
        canvas.evaluate((c, which) => {
          c.style.display = which === 'canvas' ? '' : 'none';
          c.nextElementSibling.style.display = which === 'canvas' ? 'none' : '';
        }, which);
      const compare = async (what) => {
        await twoFrames();
        await show('canvas');
        const painted = await pixels(page, spark);
        await show('reference');
        const drawn = await pixels(page, spark);
        const diff = difference(painted, drawn);
        console.log(`  sparkline ×${deviceScaleFactor} ${what}: worst square ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)} (of 255)`);
        assert(
          diff.worst <= 24 && diff.mean <= 0.6,
          `×${deviceScaleFactor} ${what}: the painted curve differs from the drawing (worst ${diff.worst.toFixed(2)}, mean ${diff.mean.toFixed(3)})`,
        );
      };
      await compare('dark, violet');
      // A new look paints the curve again in its colours; the drawing follows by itself.
      await page.evaluate(() => {
        document.documentElement.dataset.theme = 'light';
        document.documentElement.dataset.accent = 'forest';
      });
      await compare('light, forest');
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    } finally {
      await context.close();
    }
  }
});

/**
 * Scrolls the main list by `step` px a frame for `frames` frames. For every cover image that
 * mounts on the way it notes whether it had been given its address by the end of the frame
 * after it appeared, and whether by the end of the scroll.
 */
function scrollNoting(page, step, frames) {
  return page.evaluate(
    async ({ step, frames }) => {
      const list = document.querySelector('[data-main-scroll]');
      const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      const known = new Set(list.querySelectorAll('.k-cover__source'));
      const fresh = [];
      for (let i = 0; i < frames; i++) {
        list.scrollTop += step;
        await frame();
        for (const img of fresh) if (img.frames++ === 0) img.soon = img.el.hasAttribute('src');
        for (const el of list.querySelectorAll('.k-cover__source')) {
          if (known.has(el)) continue;
          known.add(el);
          fresh.push({ el, frame: i, frames: 0, soon: false });
        }
      }
      const late = fresh.filter((img) => img.frame >= 3 && img.el.isConnected);
      return {
        soon: fresh.filter((img) => img.frames > 0 && img.soon).length,
        checked: fresh.filter((img) => img.frames > 0).length,
        lateWithSource: late.filter((img) => img.el.hasAttribute('src')).length,
        late: late.length,
        height: list.clientHeight,
      };
    },
    { step, frames },
  );
}

/** Covers (card covers, or all) whose box is inside the list's visible part, and how many have no address. */
function visibleWithoutSource(page, cardsOnly = false) {
  return page.evaluate((cardsOnly) => {
    const list = document.querySelector('[data-main-scroll]').getBoundingClientRect();
    const selector = cardsOnly ? '[data-testid="game-card"] .k-cover__source' : '[data-main-scroll] .k-cover__source';
    const covers = [...document.querySelectorAll(selector)].filter((img) => {
      const box = img.getBoundingClientRect();
      return box.bottom > list.top && box.top < list.bottom;
    });
    return { visible: covers.length, missing: covers.filter((img) => !img.getAttribute('src')).length };
  }, cardsOnly);
}

test('covers: a list flying past gives no cover its address until it slows, then they decode one at a time; a slow list loads them as they come', async ({
  browser,
  site,
}) => {
  const { page, context, errors, requested } = await pageWithOwnPictures(browser, site);
  try {
    // Counts the pictures being decoded at once.
    await page.evaluate(() => {
      const decode = HTMLImageElement.prototype.decode;
      window.decodes = { now: 0, most: 0, all: 0 };
      HTMLImageElement.prototype.decode = function () {
        const d = window.decodes;
        d.now += 1;
        d.all += 1;
        d.most = Math.max(d.most, d.now);
        const end = () => {
          d.now -= 1;
        };
        return decode.call(this).then(end, (error) => {
          end();
          throw error;
        });
      };
    });

    // 150 px a frame is about 9,000 px a second, far over the list's own height a second.
    const flying = await scrollNoting(page, 150, 40);
    console.log(`  flying: ${flying.late} covers mounted after the first frames, ${flying.lateWithSource} given an address during the scroll`);
    assert(flying.late >= 10, `only ${flying.late} covers mounted during the fast scroll; the test shows nothing`);
    assert(flying.lateWithSource === 0, `${flying.lateWithSource} covers given their address while the list flew past`);
    const right = await visibleWithoutSource(page);
    assert(
      right.visible > 0 && right.missing === right.visible,
      `right after the fast scroll ${right.missing} of ${right.visible} visible covers wait`,
    );
    // Stopped: the covers on screen load, and are drawn.
    await page.waitForFunction(
      () => {
        const list = document.querySelector('[data-main-scroll]').getBoundingClientRect();
        const covers = [...document.querySelectorAll('[data-main-scroll] .k-cover')].filter((cover) => {
          const box = cover.getBoundingClientRect();
          return box.top >= list.top && box.bottom <= list.bottom;
        });
        return covers.length > 0 && covers.every((cover) => cover.classList.contains('has-image'));
      },
      undefined,
      { timeout: 30000 },
    );
    const decodes = await page.evaluate(() => window.decodes);
    console.log(`  ${decodes.all} pictures decoded, at most ${decodes.most} at once`);
    assert(decodes.all >= 5 && decodes.most === 1, `${decodes.all} pictures decoded, ${decodes.most} at once`);
    const before = requested.size;

    // 6 px a frame, about 360 px a second: slower than the list's height a second.
    const slow = await scrollNoting(page, 6, 90);
    console.log(`  slow: ${slow.checked} covers mounted, ${slow.soon} had their address a frame later (list ${slow.height} px high)`);
    assert(slow.checked >= 3, `only ${slow.checked} covers mounted during the slow scroll; the test shows nothing`);
    assert(slow.soon === slow.checked, `${slow.checked - slow.soon} of ${slow.checked} covers waited during a slow scroll`);
    for (let waited = 0; requested.size === before && waited < 5000; waited += 100) await page.waitForTimeout(100);
    assert(requested.size > before, 'the slow scroll requested no picture');
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  } finally {
    await context.close();
  }
});

test('covers: results that change under the keys load their pictures once typing pauses', async ({ browser, site }) => {
  const { page, context, errors } = await pageWithOwnPictures(browser, site);
  try {
    const search = page.getByRole('searchbox', { name: '搜索当前清单…' });
    await search.click();
    // Keys 60 ms apart; each one changes the results.
    await page.keyboard.type('Celeste 3', { delay: 60 });
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="game-card"] .k-cover__source').length > 0);
    // The hero's covers above stay as they were; the cards are the results.
    const typed = await visibleWithoutSource(page, true);
    console.log(`  right after the keys: ${typed.missing} of ${typed.visible} visible covers wait`);
    assert(typed.visible > 0 && typed.missing === typed.visible, `right after the keys ${typed.missing} of ${typed.visible} visible covers wait`);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-testid="game-card"] .k-cover__source')].every((img) => img.getAttribute('src')),
    );
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  } finally {
    await context.close();
  }
});
