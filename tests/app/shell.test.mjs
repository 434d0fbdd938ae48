// The real program in a real WebKitGTK window: page, bridge, schemes, pool,
// single instance and painting.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, decodePng, binaryPath, libraryFolder } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const CSP =
  "default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self' blob: 'wasm-unsafe-eval'; " +
  "style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'; form-action 'none'";

let s;
before(async () => { s = await startSession(); });
after(async () => { await s?.close(); });

test("the window shows the embedded page at app://localhost in an 800 x 600 window", async () => {
  assert.equal(await s.url(), "app://localhost/index.html");
  assert.equal(await s.title(), "brindalvoke");
  const rect = await s.windowRect();
  assert.equal(rect.width, 800);
  assert.equal(rect.height, 600);
});

test("the page is served with its content security policy, which blocks inline scripts", async () => {
  const r = await s.executeAsync(`const done = arguments[0];
    Promise.all([fetch("/index.html"), fetch("/no/such/path")]).then(async ([a, b]) => {
      window.__inlineRan = false;
      const el = document.createElement("script");
      el.textContent = "window.__inlineRan = true";
      document.head.appendChild(el);
      done({ csp: a.headers.get("content-security-policy"), type: a.headers.get("content-type"),
             same: (await a.text()) === (await b.text()), inline: window.__inlineRan });
    }, (e) => done({ error: String(e) }));`);
  assert.equal(r.csp, CSP);
  assert.match(r.type, /^text\/html/);
  assert.equal(r.same, true, "an unknown path answers index.html");
  assert.equal(r.inline, false, "an inline script must not run");
});

test("command errors: unknown name, missing argument, wrong type, ACL", async () => {
  assert.deepEqual(await s.invoke("nope"), { ok: false, error: "Command nope not found" });
  assert.deepEqual(await s.invoke("open_epub", {}), {
    ok: false,
    error: "invalid args `path` for command `open_epub`: command open_epub missing required key path",
  });
  assert.deepEqual(await s.invoke("library_open", { file: 5 }), {
    ok: false,
    error: "invalid args `file` for command `library_open`: invalid type: integer `5`, expected a string",
  });
  assert.deepEqual(await s.invoke("plugin:window|close"), { ok: false, error: "Command plugin:window|close not allowed by ACL" });
  assert.deepEqual(await s.invoke("plugin:app|version"), { ok: true, value: "1.8.3" });
  assert.deepEqual(await s.invoke("plugin:app|name"), { ok: true, value: "brindalvoke" });
});

test("a command message nested past 64 levels is refused, however deep, and the program goes on", async () => {
  const post = (levels) => s.executeAsync(
    `const done = arguments[arguments.length - 1];
     const n = arguments[0];
     const text = '{"cmd":"open_epub","args":{"path":' + '['.repeat(n) + ']'.repeat(n) + '}}';
     window.webkit.messageHandlers.brindalvoke.postMessage(text).then((r) => done(JSON.parse(r)), (e) => done({ thrown: String(e) }));`,
    [levels]);
  const refused = { ok: false, error: "invalid message: arrays and objects nested deeper than 64 levels" };
  for (const levels of [63, 100000, 1000000]) assert.deepEqual(await post(levels), refused, `${levels} levels`);
  // Right at the limit the message is read, and the table's check answers.
  const read = await post(62);
  assert.equal(read.ok, false);
  assert.match(read.error, /^invalid args `path` for command `open_epub`: /);
  assert.deepEqual(await s.invoke("plugin:app|name"), { ok: true, value: "brindalvoke" });
});

test("a path with a NUL inside or of 10 MB is refused at once, and the program goes on", async () => {
  // A library book: a NUL after its name would otherwise have opened it.
  const book = join(libraryFolder(s.home), "named.epub");
  writeEpub(book, { title: "Named", chapters: ["<p>named</p>"] });
  const cases = [
    [`${book}\u0000.pdf`, "invalid args `path` for command `open_epub`: a path may not hold a NUL byte"],
    ["/" + "a/".repeat(5 * 1024 * 1024),
      "invalid args `path` for command `open_epub`: a path of 10485761 bytes is longer than the 4096 a file name may have"],
  ];
  for (const [path, error] of cases) assert.deepEqual(await s.pageInvoke("open_epub", { path }), { error });
  assert.deepEqual(await s.pageInvoke("library_open", { file: "named.epub\u0000x.epub" }),
    { error: "invalid args `file` for command `library_open`: a path may not hold a NUL byte" });
  // The named file itself still opens, and the window answers.
  assert.match((await s.pageInvoke("open_epub", { path: book })).value, /^epub:\/\/localhost\/[0-9a-f]{32}\/$/);
  assert.deepEqual(await s.invoke("plugin:app|name"), { ok: true, value: "brindalvoke" });
});

test("a task command answers from the pool", async () => {
  const r = await s.invoke("library_list");
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.ok(Array.isArray(r.value));
  // A task's argument errors come back the same way.
  assert.deepEqual(await s.invoke("pick_publication", { extensions: ["epub", 1] }), {
    ok: false,
    error: "invalid args `extensions` for command `pick_publication`: invalid type: integer `1`, expected a string",
  });
});

test("page log records reach the log file with the target webview", async () => {
  assert.deepEqual(await s.invoke("plugin:log|log", { level: 3, message: "hello from the page" }), { ok: true, value: null });
  const line = readFileSync(s.home.logFile, "utf8").split("\n").find((l) => l.endsWith("hello from the page"));
  assert.match(line, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[webview\] hello from the page$/);
});

test("only the top frame of the page may command", async () => {
  // A frame has the raw message handler but not the run's key.
  const r = await s.executeAsync(`const done = arguments[0];
    const f = document.createElement("iframe");
    f.srcdoc = "<p>frame</p>";
    f.onload = () => f.contentWindow.webkit.messageHandlers.brindalvoke
      .postMessage(JSON.stringify({ cmd: "plugin:app|version", args: {} }))
      .then((x) => { f.remove(); done(JSON.parse(x)); }, (e) => done({ thrown: String(e) }));
    document.body.appendChild(f);`);
  assert.deepEqual(r, { ok: false, error: "commands are accepted only from the application's own page" });
});

test("the navigation filter refuses an address outside PAGE_ORIGINS and logs the refusal", async () => {
  // (WebKit itself already stops file: addresses from this page.)
  await s.execute(`location.href = "https://other.example/page"`);
  const end = Date.now() + 5000;
  const wanted = "[WARN][app_lib] 이동 거부(허용 목록 밖): https://other.example/page";
  let log = "";
  while (!log.includes(wanted) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 100));
    log = existsSync(s.home.logFile) ? readFileSync(s.home.logFile, "utf8") : "";
  }
  assert.ok(log.includes(wanted), log);
  assert.equal(await s.url(), "app://localhost/index.html");
});

test("the screenshot of the window is not blank", async () => {
  // The page paints in steps; wait (boundedly) for a frame with content.
  let colours = 0, size = "";
  for (let i = 0; i < 50 && colours <= 4; i++) {
    const png = decodePng(await s.screenshot());
    size = `${png.width}x${png.height}`;
    assert.ok(png.width >= 700 && png.height >= 500, size);
    const seen = new Set();
    for (let p = 0; p < png.pixels.length; p += png.channels)
      seen.add((png.pixels[p] << 16) | (png.pixels[p + 1] << 8) | png.pixels[p + 2]);
    colours = seen.size;
    if (colours <= 4) await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(colours > 4, `only ${colours} colours in ${size}`);
});

test("--size sets the inner size", async () => {
  const t = await startSession({ args: ["--size=1024X768"] });
  try {
    const rect = await t.windowRect();
    assert.deepEqual([rect.width, rect.height], [1024, 768]);
  } finally {
    await t.close();
  }
});

test("a second start hands its arguments to the running instance and exits", async () => {
  const home = makeHome();
  const first = spawn(binaryPath, [], { env: home.env, stdio: "ignore" });
  try {
    const end = Date.now() + 15000;
    while (!(existsSync(home.logFile) && readFileSync(home.logFile, "utf8").includes("first frame"))) {
      assert.ok(Date.now() < end, "the first instance did not start");
      await new Promise((r) => setTimeout(r, 100));
    }
    const second = spawn(binaryPath, ["brindalvoke://open?url=https%3A%2F%2Fexample.org%2Fm.json"], { env: home.env, stdio: "ignore" });
    const code = await new Promise((r) => second.once("exit", r));
    assert.equal(code, 0);
    assert.equal(first.exitCode, null, "the first instance keeps running");
    const log = readFileSync(home.logFile, "utf8");
    assert.ok(log.includes("[brindalvoke://open?url=https%3A%2F%2Fexample.org%2Fm.json]"), log);
  } finally {
    first.kill("SIGTERM");
    await new Promise((r) => (first.exitCode !== null ? r() : first.once("exit", r)));
    await home.cleanup();
  }
});

// WebKitGTK collected such signals, and pdf.js's stale drawing listeners then
// cut the next ink stroke short; the page holds them until they abort.
test("a listener added with a combined signal goes when the signal's source aborts, also after a garbage collection", async () => {
  const still = await s.executeAsync(`const done = arguments[arguments.length - 1];
    (async () => {
      let calls = 0;
      const controllers = [];
      for (let i = 0; i < 50; i++) {
        const ac = new AbortController();
        controllers.push(ac);
        window.addEventListener("brindalvoke-probe", () => calls++, { signal: AbortSignal.any([ac.signal]) });
      }
      // Garbage enough for collections to run.
      for (let k = 0; k < 40; k++) {
        let junk = [];
        for (let i = 0; i < 200000; i++) junk.push({ i, s: "x" + i });
        junk = null;
        await new Promise((r) => setTimeout(r, 10));
      }
      for (const ac of controllers) ac.abort();
      window.dispatchEvent(new Event("brindalvoke-probe"));
      return calls;
    })().then(done, (e) => done(String(e)));`);
  assert.equal(still, 0, "listeners still called after their signal's source aborted");
});
