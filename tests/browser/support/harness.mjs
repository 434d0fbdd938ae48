// Shared set-up of the browser tests: serves the built page (viewer/dist) on
// 127.0.0.1 under the page's content security policy, plus any extra routes a
// test needs, and launches Debian's Chromium through playwright-core. A stub
// bridge can stand in for the shell: it answers each command from a handler
// in the test and records every call.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");
export const distDir = path.join(repoRoot, "viewer/dist");
export const screenshotDir = path.join(repoRoot, "build/screenshots");

export const PAGE_CSP =
  "default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self' blob: 'wasm-unsafe-eval'; " +
  "style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'; form-action 'none'";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
  ".wasm": "application/wasm",
  ".xhtml": "application/xhtml+xml",
};

// Binary fixtures (audio, images) with byte ranges, as media elements seek.
function sendBytes(req, res, type, bytes) {
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
  if (!range) {
    res.writeHead(200, { "content-type": type, "content-length": bytes.length, "accept-ranges": "bytes" });
    res.end(bytes);
    return;
  }
  const start = range[1] === "" ? Math.max(bytes.length - Number(range[2]), 0) : Number(range[1]);
  const end = range[1] === "" || range[2] === "" ? bytes.length - 1 : Math.min(Number(range[2]), bytes.length - 1);
  if (start > end || start >= bytes.length) {
    res.writeHead(416, { "content-range": `bytes */${bytes.length}` });
    res.end();
    return;
  }
  res.writeHead(206, {
    "content-type": type,
    "content-length": end - start + 1,
    "content-range": `bytes ${start}-${end}/${bytes.length}`,
    "accept-ranges": "bytes",
  });
  res.end(bytes.subarray(start, end + 1));
}

/**
 * Starts the server. `routes` maps a path to {status, type, body, delayMs,
 * failTimes} for test fixtures (manifests and plain pages; a Buffer body is
 * served with byte ranges; `delayMs` holds the answer back, as a slow
 * resource; the first `failTimes` requests get a 503, as a passing fault);
 * everything else comes from viewer/dist.
 */
export async function serve(routes = {}) {
  if (!fs.existsSync(path.join(distDir, "index.html"))) {
    throw new Error("viewer/dist is missing: build the page first (npx vite build --config viewer/vite.config.ts)");
  }
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push(url.pathname);
    const route = routes[url.pathname];
    if (route?.failTimes > 0) {
      route.failTimes--;
      res.writeHead(503, { "content-type": "text/plain" });
      res.end("not now");
      return;
    }
    if (route && Buffer.isBuffer(route.body)) {
      const send = () => sendBytes(req, res, route.type ?? "application/octet-stream", route.body);
      if (route.delayMs) setTimeout(send, route.delayMs);
      else send();
      return;
    }
    if (route) {
      const send = () => {
        res.writeHead(route.status ?? 200, { "content-type": route.type ?? "application/json" });
        res.end(typeof route.body === "string" ? route.body : JSON.stringify(route.body));
      };
      if (route.delayMs) setTimeout(send, route.delayMs);
      else send();
      return;
    }
    const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname).replace(/^\/+/, "");
    const file = path.resolve(distDir, rel);
    if (!file.startsWith(distDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { "content-type": "text/plain" });
      res.end("not found");
      return;
    }
    const headers = { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" };
    if (file.endsWith(".html")) headers["content-security-policy"] = PAGE_CSP;
    res.writeHead(200, headers);
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export async function launch() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

/**
 * Opens a fresh page that records console messages, page errors and policy
 * violations. With `bridge` (a function (cmd, args) => value, or throws a
 * text), the page gets a stub of the shell's message handler before any
 * script runs; every call lands in `calls`. A handler answering a Uint8Array
 * answers raw bytes: a ticket whose bytes the page fetches once, as in the shell.
 */
export async function openPage(browser, { bridge, viewport = { width: 1280, height: 800 } } = {}) {
  const context = await browser.newContext({ viewport, locale: "ko-KR" });
  const page = await context.newPage();
  const consoleMessages = [];
  const pageErrors = [];
  const calls = [];
  page.on("console", (m) => consoleMessages.push({ type: m.type(), text: m.text() }));
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  await page.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  if (bridge) {
    const answers = new Map();
    await page.route("**/.answers/*", (route) => {
      const ticket = decodeURIComponent(new URL(route.request().url()).pathname.split("/").pop());
      const body = answers.get(ticket);
      answers.delete(ticket);
      return body ? route.fulfill({ status: 200, contentType: "application/octet-stream", body }) : route.fulfill({ status: 404 });
    });
    await page.exposeFunction("__stubBridge", async (message) => {
      const { cmd, args } = JSON.parse(message);
      calls.push({ cmd, args });
      try {
        const value = await bridge(cmd, args);
        // Raw bytes (a WAV answer) wait under a ticket for the page to fetch, as in the shell.
        if (value instanceof Uint8Array) {
          const ticket = `t${answers.size + 1}-${Date.now()}`;
          answers.set(ticket, Buffer.from(value));
          return JSON.stringify({ ok: true, bytes: ticket });
        }
        return JSON.stringify({ ok: true, value: value ?? null });
      } catch (e) {
        return JSON.stringify({ ok: false, error: typeof e === "string" ? e : String(e?.message ?? e) });
      }
    });
    await page.addInitScript(() => {
      window.webkit = {
        messageHandlers: { brindalvoke: { postMessage: (message) => window.__stubBridge(message) } },
      };
    });
  }
  return { context, page, consoleMessages, pageErrors, calls };
}

/** The page's program and framework calls without the log entries. */
export const nonLogCalls = (calls) => calls.filter((c) => c.cmd !== "plugin:log|log");

/** Sends one back-end event to the page the way the shell does. */
export async function emit(page, name, payload) {
  await page.evaluate(
    ([n, p]) => window.__brindalvokeEvent && window.__brindalvokeEvent(n, p),
    [name, JSON.stringify(payload)],
  );
}

export async function waitFor(predicate, { timeout = 5000, interval = 25 } = {}) {
  const start = Date.now();
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() - start > timeout) throw new Error("timed out waiting for condition");
    await new Promise((r) => setTimeout(r, interval));
  }
}

export async function saveScreenshot(page, name) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, name);
  await page.screenshot({ path: file });
  return file;
}
