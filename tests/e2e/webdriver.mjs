// A small W3C WebDriver client on plain fetch: just what the desktop flows need to
// drive the real window through WebKitWebDriver.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** The value after `name` on the command line, or `fallback`. */
export function commandOption(name, fallback) {
  const args = process.argv.slice(2);
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

/** Starts a private Xvfb (added to `children`); resolves with its display name. */
export function startXvfb(children) {
  return new Promise((ok, fail) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1440x900x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    children.push(xvfb);
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) ok(`:${text.trim()}`);
    });
    xvfb.once('error', fail);
    xvfb.once('exit', (code) => fail(new Error(`Xvfb exited with ${code}`)));
  });
}

/**
 * How long to wait for the page to show something. Most waits end within a second;
 * on a loaded two-core machine WebKit can fall far behind, and a wait only runs out
 * when the thing never comes, so the bound is wide.
 */
export const PATIENCE_MS = 30000;

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/** Key codes of the WebDriver keyboard table. */
export const Keys = {
  NULL: '\uE000',
  BACKSPACE: '\uE003',
  ENTER: '\uE007',
  ESCAPE: '\uE00C',
  CONTROL: '\uE009',
};

export function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

/** XPath string literal for any text (XPath 1.0 has no escapes). */
export function xpathLiteral(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text
    .split("'")
    .map((part) => `'${part}'`)
    .join(', "\'", ')})`;
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} → ${status} ${value?.error ?? ''}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.error = value?.error;
  }
}

/** One WebKitWebDriver process. */
export class Driver {
  constructor(process, base) {
    this.process = process;
    this.base = base;
  }

  static async start({ env, log }) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.on('data', (d) => log?.(d.toString()));
    child.stderr.on('data', (d) => log?.(d.toString()));
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    const deadline = Date.now() + PATIENCE_MS;
    for (;;) {
      try {
        if ((await driver.request('GET', '/status')).ready) return driver;
      } catch (error) {
        if (Date.now() > deadline) throw error;
      }
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
      await sleep(100);
    }
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body ? { 'Content-Type': 'application/json; charset=utf-8' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await response.json();
    if (!response.ok) throw new WebDriverError(method, path, response.status, json.value);
    return json.value;
  }

  /** Starts the program with these arguments; resolves with the session. */
  async newSession(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(this, value.sessionId);
  }

  stop() {
    if (this.process.exitCode === null) this.process.kill('SIGTERM');
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
    /** Called when a click lands on something covering the element; may clear it. */
    this.onIntercepted = null;
  }

  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  async delete() {
    await this.driver.request('DELETE', `/session/${this.id}`);
  }

  /** Runs a script in the page: `script` is a function body; `args` are its arguments. */
  run(script, ...args) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  async screenshot() {
    return Buffer.from(await this.request('GET', '/screenshot'), 'base64');
  }

  async findAll(xpath) {
    const found = await this.request('POST', '/elements', { using: 'xpath', value: xpath });
    return found.map((e) => new Element(this, e[ELEMENT_KEY]));
  }

  /** Polls until `probe` returns a truthy value; the last probe's error or value is reported. */
  async waitUntil(what, probe, timeoutMs = PATIENCE_MS, intervalMs = 100) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        const value = await probe();
        if (value) return value;
        last = value;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) {
        const detail = last instanceof Error ? last.message : JSON.stringify(last);
        throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last: ${detail})`);
      }
      await sleep(intervalMs);
    }
  }

  /** The one displayed element matching the XPath, waiting for it to appear. */
  async find(xpath, what = xpath, timeoutMs = PATIENCE_MS) {
    return this.waitUntil(
      what,
      async () => {
        for (const el of await this.findAll(xpath)) {
          if (await el.displayed()) return el;
        }
        return null;
      },
      timeoutMs,
    );
  }

  /** A displayed, enabled button whose visible text (normalised) equals or contains `text`. */
  button(text, { exact = true, timeoutMs = PATIENCE_MS } = {}) {
    const test = exact ? `normalize-space(.)=${xpathLiteral(text)}` : `contains(normalize-space(.), ${xpathLiteral(text)})`;
    return this.find(`//button[${test}]`, `button "${text}"`, timeoutMs);
  }

  /** A displayed button found by its accessible name or tooltip. */
  buttonNamed(name, timeoutMs = PATIENCE_MS) {
    const lit = xpathLiteral(name);
    return this.find(`//button[@aria-label=${lit} or @title=${lit}]`, `button named "${name}"`, timeoutMs);
  }

  /** Sends keys to the focused element (keyboard actions). */
  async keys(text) {
    const actions = [];
    for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    await this.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.request('DELETE', '/actions');
  }

  async bodyText() {
    return this.run('return document.body.innerText;');
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  request(method, path, body) {
    return this.session.request(method, `/element/${this.id}${path}`, body);
  }

  // The page scrolls smoothly, and a smooth scroll only moves as frames are drawn; put
  // the element in view at once so WebDriver finds it where it will stay.
  async scrollIntoView() {
    await this.session.run("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' }); return true;", this.ref);
  }

  async click() {
    await this.scrollIntoView();
    try {
      return await this.request('POST', '/click', {});
    } catch (error) {
      // Something lies over the element (a notice, say): let the session's handler
      // clear it the way a user would, then try once more.
      if (error.error !== 'element click intercepted' || !this.session.onIntercepted) throw error;
      await this.session.onIntercepted();
      return this.request('POST', '/click', {});
    }
  }

  get ref() {
    return { [ELEMENT_KEY]: this.id };
  }

  // Rendered and not hidden. Unlike WebDriver's own "displayed", an element in the
  // middle of a fade-in counts: entrance animations may lag on a loaded machine.
  displayed() {
    return this.session.run(
      `const el = arguments[0];
       if (!el.isConnected || el.getClientRects().length === 0) return false;
       return getComputedStyle(el).visibility !== 'hidden';`,
      this.ref,
    );
  }

  enabled() {
    return this.request('GET', '/enabled');
  }

  /** The rendered text (innerText), whatever the element's opacity. */
  text() {
    return this.session.run('return arguments[0].innerText;', this.ref);
  }

  property(name) {
    return this.request('GET', `/property/${name}`);
  }

  attribute(name) {
    return this.request('GET', `/attribute/${name}`);
  }

  type(text) {
    return this.request('POST', '/value', { text });
  }

  /** Replaces the field's text the way a user would: select all, delete, type. */
  async fill(text) {
    await this.click();
    await this.type(`${Keys.CONTROL}a${Keys.NULL}${Keys.BACKSPACE}`);
    if (text.length > 0) await this.type(text);
  }
}
