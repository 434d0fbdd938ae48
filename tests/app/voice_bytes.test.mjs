// The built-in voice in the real window, through the page's own bridge: the
// stand-in voice is installed from a loopback host with the page's
// invoke("tts_install_voice"), and invoke("tts_synthesize") resolves with
// exactly the WAV the engine writes. Raw answers reach the page only once,
// and only the application's page can read them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { startSession, makeHome } from "./support/driver.mjs";
import { makeStandInVoice, startVoiceHost, wavOf } from "./support/voice_host.mjs";

let voice, host, s;
before(async () => {
  voice = makeStandInVoice();
  host = await startVoiceHost(voice.folder);
  const home = makeHome();
  host.configure(home);
  s = await startSession({ home });
});
after(async () => {
  await s?.close();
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

test("the page installs the voice from the loopback host and synthesizes exact WAV bytes", async () => {
  assert.deepEqual(await s.pageInvoke("tts_install_voice", { id: "supertonic3" }), { value: null });
  assert.equal(host.served.length, 7, host.served.join("\n"));
  const list = await s.pageInvoke("tts_list_voices");
  assert.equal(list.value[0].installed, true, JSON.stringify(list));

  for (const c of cases) {
    const r = await s.pageInvoke("tts_synthesize", { id: "supertonic3", text: c.text, speed: 1, lang: c.lang });
    assert.ok(r.bytes, `${c.name}: ${JSON.stringify(r)}`);
    assert.ok(r.bytes.equals(wavOf(c.samples, 1024)), `${c.name}: ${r.bytes.length} bytes`);
  }
  // A failing synthesis rejects the page's call with the engine's text.
  assert.deepEqual(await s.pageInvoke("tts_synthesize", { id: "nope", text: "Hi", speed: 1, lang: "en" }), {
    error: "unknown voice id: nope",
  });
});

test("a raw answer can be read once, and not under a made-up name", async () => {
  const raw = await s.invoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
  assert.equal(raw.ok, true, JSON.stringify(raw));
  assert.match(raw.bytes, /^[0-9a-f]{32}$/);
  const reads = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const read = (path) => fetch(path).then(async (r) => [r.status, (await r.arrayBuffer()).byteLength]);
    (async () => done([
      await read("/.answers/" + arguments[0]),
      await read("/.answers/" + arguments[0]),
      await read("/.answers/0123456789abcdef0123456789abcdef"),
    ]))();`, [raw.bytes]);
  assert.deepEqual(reads, [[200, 44 + 192], [404, 0], [404, 0]]);
});

test("a page of another origin in the window cannot read a raw answer", async () => {
  const page = createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>other</title><p>other page</p>");
  });
  await new Promise((r) => page.listen(0, "127.0.0.1", r));
  const origin = `http://127.0.0.1:${page.address().port}`;
  const home = makeHome();
  host.configure(home, { digests: true });
  home.env.PAGE_ORIGINS = origin;
  const t = await startSession({ home });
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
    await new Promise((r) => page.close(r));
  }
});
