// The built-in voice in the real window, through the page's own bridge: the
// stand-in voice is installed from a loopback host with the page's
// invoke("tts_install_voice"), and invoke("tts_synthesize") resolves with
// exactly the WAV the engine writes, both through the web process extension
// (shared memory) and, with the extension missing, through the scheme fetch.
// Raw answers reach the page only once, and only the application's page can
// read them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { startSession, makeHome } from "./support/driver.mjs";
import { wavOf } from "../support/media_files.mjs";
import { makeStandInVoice, startVoiceHost } from "./support/voice_host.mjs";
import { programWithoutExtension } from "./support/program_without_extension.mjs";

let voice, host, s, bare, plain;
before(async () => {
  voice = makeStandInVoice();
  host = await startVoiceHost(voice.folder);
  const home = makeHome();
  host.configure(home);
  s = await startSession({ home });
  bare = programWithoutExtension();
  const plainHome = makeHome();
  host.configure(plainHome);
  plain = await startSession({ home: plainHome, binary: bare.binary });
});
after(async () => {
  await s?.close();
  await plain?.close();
  bare?.remove();
  await host?.close();
  voice?.remove();
});

// The stand-in's arithmetic: every sample 0.8 (26213), 1024 samples a second,
// chunks joined by 307 samples of silence.
const korean = "가".repeat(100) + " " + "가".repeat(30);
const cases = [
  { name: "a short sentence", text: "Hi", lang: "en-US", samples: Array(96).fill(26213) },
  {
    name: "two chunks with the silence between them",
    text: korean,
    lang: "ko-KR",
    samples: [...Array(1680).fill(26213), ...Array(307).fill(0), ...Array(560).fill(26213)],
  },
  { name: "nothing to say: the header alone", text: " ".repeat(301), lang: "en-US", samples: [] },
];

for (const [route, session] of [["shared memory", () => s], ["the scheme fetch, without the extension", () => plain]]) {
  test(`the page installs the voice from the loopback host and synthesizes exact WAV bytes (${route})`, async () => {
    const t = session();
    const served = host.served.length;
    assert.deepEqual(await t.pageInvoke("tts_install_voice", { id: "supertonic3" }), { value: null });
    assert.equal(host.served.length - served, 7, host.served.join("\n"));
    const list = await t.pageInvoke("tts_list_voices");
    assert.equal(list.value[0].installed, true, JSON.stringify(list));
    const raw = await t.invoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
    assert.equal(raw.shared === true, t === s, `the route taken: ${JSON.stringify(raw)}`);

    for (const c of cases) {
      const r = await t.pageInvoke("tts_synthesize", { id: "supertonic3", text: c.text, speed: 1, lang: c.lang });
      assert.ok(r.bytes, `${c.name}: ${JSON.stringify(r)}`);
      assert.ok(r.bytes.equals(wavOf(c.samples, 1024)), `${c.name}: ${r.bytes.length} bytes`);
    }
    // A failing synthesis rejects the page's call with the engine's text.
    assert.deepEqual(await t.pageInvoke("tts_synthesize", { id: "nope", text: "Hi", speed: 1, lang: "en" }), {
      error: "unknown voice id: nope",
    });
    // A text far past a sentence is refused, with no sound made of it.
    assert.deepEqual(await t.pageInvoke("tts_synthesize", { id: "supertonic3", text: "a".repeat(3_000_000), speed: 1, lang: "en" }), {
      error: "text too long to synthesize: 3000000 characters, at most 1000",
    });
  });
}

// Asks the extension for the ticket's bytes twice (a taken ticket is not
// answered again), then reads it from the scheme twice, and a made-up one.
const READ_TWICE = `const done = arguments[arguments.length - 1];
  const ticket = arguments[0];
  const take = () => new Promise((resolve) => {
    if (typeof window.__brindalvokeAnswerBytes !== "function") return resolve("no extension");
    window.__brindalvokeAnswerBytes(ticket, (b) => resolve(b === null ? null : b.byteLength));
    setTimeout(() => resolve("waits"), 300);
  });
  const read = (path) => fetch(path).then(async (r) => [r.status, (await r.arrayBuffer()).byteLength]);
  (async () => {
    const taken = [await take(), await take()];
    done({ taken, fetched: [await read("/.answers/" + ticket), await read("/.answers/" + ticket),
           await read("/.answers/0123456789abcdef0123456789abcdef")] });
  })();`;

test("a raw answer can be read once, and not under a made-up name", async () => {
  const raw = await s.invoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
  assert.equal(raw.ok, true, JSON.stringify(raw));
  assert.match(raw.bytes, /^[0-9a-f]{32}$/);
  // Through the extension once; the window dropped its own copy on hearing so.
  assert.deepEqual(await s.executeAsync(READ_TWICE, [raw.bytes]),
    { taken: [44 + 192, "waits"], fetched: [[404, 0], [404, 0], [404, 0]] });

  // Without the extension the scheme serves the bytes, once.
  const bare = await plain.invoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
  assert.deepEqual(Object.keys(bare).sort(), ["bytes", "ok"]);
  assert.deepEqual(await plain.executeAsync(READ_TWICE, [bare.bytes]),
    { taken: ["no extension", "no extension"], fetched: [[200, 44 + 192], [404, 0], [404, 0]] });
});

test("only the application's top document is given the extension's function", async () => {
  assert.equal(await s.execute("return typeof window.__brindalvokeAnswerBytes"), "function");
  const framed = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const f = document.createElement("iframe");
    f.srcdoc = "<p>frame</p>";
    f.onload = () => { const own = Object.hasOwn(f.contentWindow, "__brindalvokeAnswerBytes"); f.remove(); done(own); };
    document.body.appendChild(f);`);
  assert.equal(framed, false);
  // The page's scripts cannot put another function in its place.
  assert.equal(await s.execute(`const before = window.__brindalvokeAnswerBytes;
    try { window.__brindalvokeAnswerBytes = () => {}; } catch {}
    try { delete window.__brindalvokeAnswerBytes; } catch {}
    return window.__brindalvokeAnswerBytes === before;`), true);
});

test("a page of another origin in the window cannot read a raw answer", async () => {
  const page = createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>other</title><p>other page</p>");
  });
  await new Promise((r) => page.listen(0, "127.0.0.1", r));
  try {
    await otherOrigin(`http://127.0.0.1:${page.address().port}`);
  } finally {
    await new Promise((r) => page.close(r));
  }
});

// The test above, with the page of another origin served at `origin`.
async function otherOrigin(origin) {
  const home = makeHome();
  host.configure(home, { digests: true });
  home.env.PAGE_ORIGINS = origin;
  // The scheme's copy is what waits to be fetched: the program without its extension.
  const t = await startSession({ home, binary: bare.binary });
  try {
    assert.deepEqual(await t.pageInvoke("tts_install_voice", { id: "supertonic3" }), { value: null });
    const raw = await t.invoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
    assert.match(raw.bytes, /^[0-9a-f]{32}$/);
    await t.cmd("POST", "/url", { url: `${origin}/` });
    assert.equal(await t.title(), "other");
    const tried = await t.executeAsync(`const done = arguments[arguments.length - 1];
      fetch("app://localhost/.answers/" + arguments[0]).then(
        async (r) => done({ status: r.status, length: (await r.arrayBuffer()).byteLength }),
        (e) => done({ refused: String(e) }));`, [raw.bytes]);
    assert.ok(tried.refused || tried.length === 0, JSON.stringify(tried));
    // The bytes were not handed out: back on the application's page they
    // are still there, once.
    await t.cmd("POST", "/url", { url: "app://localhost/index.html" });
    const back = await t.executeAsync(`const done = arguments[arguments.length - 1];
      fetch("/.answers/" + arguments[0]).then(async (r) => done([r.status, (await r.arrayBuffer()).byteLength]));`,
      [raw.bytes]);
    assert.deepEqual(back, [200, 44 + 192]);

  } finally {
    await t.close();
  }
  // With the extension: a document of another origin in the window is not given its function.
  const otherHome = makeHome();
  otherHome.env.PAGE_ORIGINS = origin;
  const u = await startSession({ home: otherHome });
  try {
    assert.equal(await u.execute("return typeof window.__brindalvokeAnswerBytes"), "function");
    await u.cmd("POST", "/url", { url: `${origin}/` });
    assert.equal(await u.title(), "other");
    assert.equal(await u.execute("return typeof window.__brindalvokeAnswerBytes"), "undefined");
    await u.cmd("POST", "/url", { url: "app://localhost/index.html" });
    assert.equal(await u.execute("return typeof window.__brindalvokeAnswerBytes"), "function");
  } finally {
    await u.close();
  }
}
