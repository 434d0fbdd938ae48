// Drives the real program through WebKitWebDriver (W3C WebDriver over plain
// HTTP). Each session gets its own temporary HOME and XDG folders.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { after } from "node:test";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const binaryPath = process.env.BRINDALVOKE_BIN || join(repoRoot, "build", "brindalvoke");

/**
 * A sample publication of ../shared/corpus, and why a test of it is skipped:
 * the book missing, or the program not built.
 */
export function corpusBook(name) {
  const path = join(repoRoot, "..", "shared", "corpus", name);
  const skip = !existsSync(path)
    ? `${name} not found under ../shared/corpus`
    : !existsSync(binaryPath)
      ? `the program is not built (${binaryPath})`
      : false;
  return { path, skip };
}

export function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once("error", rej);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a session may take to start, and a condition to come, on a busy
// machine (other builds and tests beside this one): a test that passes never
// waits that long, and one that fails still fails well within its run.
const START_LIMIT_MS = 60000;
export const WAIT_LIMIT_MS = 30000;
const SCRIPT_LIMIT_MS = 240000;

// Processes started with this HOME (the program and its WebKit helpers).
export function processesOfHome(home) {
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const env = readFileSync(`/proc/${name}/environ`, "latin1").split("\0");
      if (env.includes(`HOME=${home}`)) pids.push(Number(name));
    } catch {}
  }
  return pids;
}

// Waits for every process of the HOME to end, ending stragglers after 5 s.
export async function waitForHomeProcesses(home) {
  const end = Date.now() + 5000;
  for (;;) {
    const pids = processesOfHome(home);
    if (pids.length === 0) return;
    if (Date.now() > end) {
      for (const pid of pids) { try { process.kill(pid, "SIGKILL"); } catch {} }
      await sleep(200);
      return;
    }
    await sleep(100);
  }
}

// Waits for a condition outside the page (a process, a file, a peer's
// request), failing with `what` after `timeoutMs`.
export async function until(check, what, timeoutMs = WAIT_LIMIT_MS) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The library folder of a HOME made by makeHome, created when missing.
export function libraryFolder(home) {
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  return books;
}

// A temporary HOME with its XDG folders; `cleanup` removes it.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "brindalvoke-home-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
    LANG: "C.UTF-8",
    NO_AT_BRIDGE: "1",
  };
  for (const k of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"]) mkdirSync(env[k]);
  return { home, env, logFile: join(env.XDG_STATE_HOME, "app.brindalvoke", "logs", "brindalvoke.log"),
    // Never rejects: a folder a departing helper still writes into is left behind.
    cleanup: async () => {
      await waitForHomeProcesses(home);
      try { rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }); } catch {}
    } };
}

// Longer than any command takes on a busy machine (an asynchronous script is
// ended by the driver's own script limit, SCRIPT_LIMIT_MS, before): a driver that stops
// answering fails the test instead of holding it for ever.
const REQUEST_LIMIT_MS = 300000;

async function request(base, method, path, body, timeoutMs = REQUEST_LIMIT_MS) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) {
    const v = json.value || {};
    throw new Error(`${method} ${path}: ${res.status} ${v.error || ""} ${v.message || ""}`);
  }
  return json.value;
}

// WebDriver's names of the reading keys.
export const KEYS = { ArrowLeft: "\uE012", ArrowRight: "\uE014", PageUp: "\uE00E", PageDown: "\uE00F", Home: "\uE011", End: "\uE010" };

export class Session {
  constructor(base, id, driver, home) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.home = home;
    this.closing = null;
  }
  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }
  title() { return this.cmd("GET", "/title"); }
  url() { return this.cmd("GET", "/url"); }
  windowRect() { return this.cmd("GET", "/window/rect"); }
  execute(script, args = []) { return this.cmd("POST", "/execute/sync", { script, args }); }
  executeAsync(script, args = []) { return this.cmd("POST", "/execute/async", { script, args }); }
  async findElement(css) {
    const v = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return Object.values(v)[0];
  }
  async screenshot() { return Buffer.from(await this.cmd("GET", "/screenshot"), "base64"); }
  // A WebDriver element click on the first element the selector finds.
  async clickElement(css) {
    const id = await this.findElement(css);
    await this.cmd("POST", `/element/${id}/click`, {});
  }
  // The window's picture under build/screenshots, to look at after the run.
  async saveScreenshot(name) {
    const dir = join(repoRoot, "build", "screenshots");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, name), await this.screenshot());
  }

  // Real input through the window: a key pressed and released, a left click at
  // a point of the page's viewport.
  pressKey(key) {
    return this.cmd("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    });
  }
  clickAt(x, y) {
    return this.cmd("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
        { type: "pointerMove", duration: 0, origin: "viewport", x: Math.round(x), y: Math.round(y) },
        { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }] }],
    });
  }

  // Posts to the message handler directly and resolves to the reply itself:
  // {ok, value}, {ok:false, error}, or {ok, bytes: ticket} for raw bytes.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const [cmd, args] = arguments;
       window.webkit.messageHandlers.brindalvoke.postMessage(JSON.stringify({ cmd, args })).then(
         (r) => done(typeof r === "string" ? JSON.parse(r) : { notText: String(r) }),
         (e) => done({ thrown: String(e) }));`,
      [cmd, args]);
  }

  // Calls a command through the page's own bridge (its invoke, offered to
  // automation): resolves to {value}, {bytes: base64} for an ArrayBuffer, or
  // {error} with the text the page's call was rejected with.
  async pageInvoke(cmd, args = {}) {
    await this.waitFor("return typeof window.__brindalvokeInvoke === 'function'");
    const r = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const [cmd, args] = arguments;
       window.__brindalvokeInvoke(cmd, args).then(
         (v) => {
           if (!(v instanceof ArrayBuffer)) return done({ value: v === undefined ? null : v });
           const u = new Uint8Array(v);
           let s = "";
           for (let i = 0; i < u.length; i += 0x8000) s += String.fromCharCode(...u.subarray(i, i + 0x8000));
           done({ bytes: btoa(s) });
         },
         (e) => done({ error: typeof e === "string" ? e : "not a text: " + String(e) }));`,
      [cmd, args]);
    return r.bytes === undefined ? r : { bytes: Buffer.from(r.bytes, "base64") };
  }

  async waitFor(script, timeoutMs = WAIT_LIMIT_MS) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.execute(script).catch(() => undefined);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(100);
    }
  }

  // Ends the session, the driver, the program and its helpers; safe to call
  // again (a test that restarts and its after hook may both close it).
  close() {
    openSessions.delete(this);
    this.closing ??= endSession(this.base, this.id, this.driver, this.home);
    return this.closing;
  }
}

// Every session still open when a test file's tests are over is ended then,
// so that a test that failed before closing its own neither holds the file
// open nor leaves the program running. Only under the test runner: the
// benchmarks use this driver from plain scripts.
const openSessions = new Set();
if (process.env.NODE_TEST_CONTEXT !== undefined) {
  after(async () => {
    for (const session of [...openSessions]) await session.close();
  });
}

// Resolves once the child has exited, or false after `ms`.
function exited(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once("exit", () => { clearTimeout(timer); resolve(true); });
  });
}

// Ends what a session (or a session that never fully started) holds: the
// WebDriver session when there is one, WebKitWebDriver, every process of the
// HOME (the program and its web processes), and then the HOME itself. Each
// step has a limit, and none throws, so that it always runs to the end.
async function endSession(base, id, driver, home) {
  if (id) await request(base, "DELETE", `/session/${id}`, undefined, 15000).catch(() => {});
  driver.kill("SIGTERM");
  if (!(await exited(driver, 5000))) {
    driver.kill("SIGKILL");
    await exited(driver, 5000);
  }
  await waitForHomeProcesses(home.home);
  await home.cleanup();
}

// Starts WebKitWebDriver and a session of the program (`binary`, the default
// build unless given) with `args` after "--automation". A start that fails at
// any step ends what it had started before it throws.
export async function startSession({ args = [], home = makeHome(), binary = binaryPath } = {}) {
  const port = await freePort();
  const driver = spawn("/usr/bin/WebKitWebDriver", [`--port=${port}`], { env: home.env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  driver.stderr.on("data", (d) => (stderr += d));
  driver.on("error", (e) => (stderr += String(e)));
  const base = `http://127.0.0.1:${port}`;
  let id = null;
  try {
    const end = Date.now() + START_LIMIT_MS;
    for (;;) {
      const s = await request(base, "GET", "/status", undefined, 5000).catch(() => null);
      if (s && s.ready !== false) break;
      if (driver.exitCode !== null || Date.now() > end) throw new Error("WebKitWebDriver did not start");
      await sleep(50);
    }
    const caps = {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
        },
      },
    };
    // The driver waits for ever for a program that never connects (one that exits at once).
    id = (await request(base, "POST", "/session", caps, START_LIMIT_MS)).sessionId;
    const session = new Session(base, id, driver, home);
    // An asynchronous script may wait in the page for as long as a test waits outside it.
    await session.cmd("POST", "/timeouts", { script: SCRIPT_LIMIT_MS });
    await session.waitFor("return document.readyState === 'complete'", START_LIMIT_MS);
    openSessions.add(session);
    return session;
  } catch (e) {
    await endSession(base, id, driver, home);
    throw new Error(`the session did not start: ${e.message}\n${stderr}`);
  }
}

// Decodes an 8-bit RGB or RGBA PNG (no interlace): {width, height, channels, pixels}.
export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
  let off = 8, width = 0, height = 0, depth = 0, type = 0;
  const idat = [];
  while (off < buf.length) {
    const len = buf.readUInt32BE(off);
    const kind = buf.toString("latin1", off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + len);
    if (kind === "IHDR") {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4); depth = data[8]; type = data[9];
      if (data[12] !== 0) throw new Error("interlaced PNG");
    } else if (kind === "IDAT") idat.push(data);
    else if (kind === "IEND") break;
    off += 12 + len;
  }
  if (depth !== 8 || (type !== 2 && type !== 6)) throw new Error(`unsupported PNG ${depth}/${type}`);
  const ch = type === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * ch;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= ch ? px[y * stride + x - ch] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= ch && y > 0 ? px[(y - 1) * stride + x - ch] : 0;
      let v = src[x];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + x] = v & 255;
    }
  }
  return { width, height, channels: ch, pixels: px };
}
