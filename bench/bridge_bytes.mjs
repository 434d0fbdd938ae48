// A raw-byte answer through the bridge in the real program: a 30 s WAV
// (44.1 kHz, 16-bit mono, about 2.6 MB) synthesized by a stand-in voice and
// taken by the page's own invoke("tts_synthesize"). Printed, as means:
//   transfer: from the window having the bytes until the page holds them as
//     an ArrayBuffer: the extension's taking them from shared memory (it
//     comes before the reply) and the rest of the invoke after the reply;
//   the same through the scheme fetch, in a second window of the program
//     without its web process extension (the way it falls back to);
//   floor: an in-page copy of as many bytes into memory already touched (the
//     one copy the bytes cannot do without); and for scale a bridge round
//     trip of a small answer, a plain fetch of as many bytes from the "epub"
//     scheme (a stored entry of an open publication) and the whole invoke
//     (synthesis included); all from the same run.
//   node bench/bridge_bytes.mjs [runs]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";
import { makeStandInVoice, startVoiceHost } from "../tests/app/support/voice_host.mjs";
import { programWithoutExtension } from "../tests/app/support/program_without_extension.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 9);

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}

// 44.1 kHz; as many latent channels as samples per latent frame, so the
// stand-in vocoder gives the whole predicted length.
const voice = makeStandInVoice({
  tts: { ae: { sample_rate: 44100, base_chunk_size: 8 }, ttl: { chunk_compress_factor: 2, latent_dim: 8 } },
});
const host = await startVoiceHost(voice.folder);
const home = makeHome();
host.configure(home);
const bare = programWithoutExtension();
const bareHome = makeHome();
host.configure(bareHome);

// Speed 0.5: a chunk of n characters lasts n / 32 s; 28 chunks of about 30
// characters and their pauses make about 30 s.
const text = Array(28).fill("Call me Ishmael. Some years ago.").join(" ");
const synthesize = { id: "supertonic3", text, speed: 0.5, lang: "en-US" };

// A publication with one stored entry of `size` bytes, for the floor.
function floorBook(size) {
  const dir = mkdtempSync(join(tmpdir(), "brindalvoke-floor-"));
  const files = {
    "mimetype": "application/epub+zip",
    "META-INF/container.xml": `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`,
    "OEBPS/content.opf": `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="u"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="u">urn:floor</dc:identifier><dc:title>Floor</dc:title><dc:language>en</dc:language></metadata><manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/><item id="w" href="voice.wav" media-type="audio/wav"/></manifest><spine><itemref idref="c"/></spine></package>`,
    "OEBPS/c.xhtml": `<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head><body><p>c</p></body></html>`,
  };
  for (const [name, body] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, name)), { recursive: true });
    writeFileSync(join(dir, name), body);
  }
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;
  writeFileSync(join(dir, "OEBPS", "voice.wav"), bytes);
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  const out = join(books, "floor.epub");
  for (const args of [["-X0", out, "mimetype"], ["-X0r", out, "META-INF", "OEBPS"]]) {
    const r = spawnSync("zip", ["-q", ...args], { cwd: dir });
    if (r.status !== 0) throw new Error(`zip failed: ${r.stderr}`);
  }
  rmSync(dir, { recursive: true, force: true });
}


// Runs the page's invoke `runs` times; each row has the transfer (see above),
// the whole invoke, and when given, a plain fetch of floorUrl and an in-page copy.
const MEASURE = `const done = arguments[arguments.length - 1];
  const [args, floorUrl, runs] = arguments;
  const last = (n) => performance.getEntriesByName(n, "mark").at(-1);
  (async () => {
    const rows = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      const wav = await window.__brindalvokeInvoke("tts_synthesize", args);
      const end = performance.now();
      const ready = last("bridge:bytes-ready"), taken = last("bridge:bytes-taken");
      const takenMs = taken && taken.startTime >= t0 ? taken.detail.ms : 0;
      const row = { transfer: end - ready.startTime + takenMs, taken: takenMs, whole: end - t0, size: wav.byteLength };
      if (floorUrl) {
        const f0 = performance.now();
        const plain = await (await fetch(floorUrl, { cache: "no-store" })).arrayBuffer();
        row.fetch = performance.now() - f0;
        if (plain.byteLength !== wav.byteLength) throw new Error("floor size differs");
        // Into memory already touched, as the extension's buffer made ahead is.
        const target = (window.__floorTarget ??= new Uint8Array(wav.byteLength));
        target.set(new Uint8Array(wav));
        // The page's clock ticks in whole milliseconds: each is timed over ten.
        const c0 = performance.now();
        for (let k = 0; k < 10; k++) target.set(new Uint8Array(wav));
        row.copy = (performance.now() - c0) / 10;
        const r0 = performance.now();
        for (let k = 0; k < 10; k++)
          await window.webkit.messageHandlers.brindalvoke.postMessage(JSON.stringify({ cmd: "initial_page", args: {} }));
        row.trip = (performance.now() - r0) / 10;
      }
      rows.push(row);
    }
    done(rows);
  })().catch((e) => done({ error: String(e) }));`;

const s = await startSession({ home });
let p;
try {
  p = await startSession({ home: bareHome, binary: bare.binary });
  for (const t of [s, p]) {
    const installed = await t.pageInvoke("tts_install_voice", { id: "supertonic3" });
    if (installed.error) throw new Error(installed.error);
  }
  const first = await s.pageInvoke("tts_synthesize", synthesize);
  if (!first.bytes) throw new Error(JSON.stringify(first));
  const size = first.bytes.length;
  floorBook(size);
  const base = await s.pageInvoke("library_open", { file: "floor.epub" });
  if (base.error) throw new Error(base.error);

  const rows = await s.executeAsync(MEASURE, [synthesize, new URL("OEBPS/voice.wav", base.value).href, runs]);
  if (rows.error) throw new Error(rows.error);
  const scheme = await p.executeAsync(MEASURE, [synthesize, null, runs]);
  if (scheme.error) throw new Error(scheme.error);
  if (!rows.every((r) => r.taken > 0)) console.log("  (some answers did not take the shared-memory route)");

  // Means: a single transfer is below the page's clock tick.
  const m = (xs, k) => xs.reduce((a, r) => a + r[k], 0) / xs.length;
  const seconds = (size - 44) / 2 / 44100;
  const floor = m(rows, "copy");
  console.log(`raw answer: ${size} bytes (${seconds.toFixed(1)} s of 44.1 kHz 16-bit mono), ${runs} runs, means`);
  console.log(`  transfer to the page (shared memory): ${m(rows, "transfer").toFixed(2)} ms ` +
    `(of it the extension taking the bytes: ${m(rows, "taken").toFixed(2)} ms)`);
  console.log(`  transfer through the scheme fetch (no page extension): ${m(scheme, "transfer").toFixed(1)} ms; ` +
    `ratio shared / scheme ${(m(rows, "transfer") / m(scheme, "transfer")).toFixed(3)}`);
  console.log(`  floor, in-page copy of as many bytes: ${floor.toFixed(2)} ms; ratio transfer / floor ${(m(rows, "transfer") / floor).toFixed(2)}`);
  console.log(`  for scale: small bridge round trip ${m(rows, "trip").toFixed(2)} ms, plain epub-scheme fetch of as many bytes ` +
    `${m(rows, "fetch").toFixed(1)} ms, whole invoke (synthesis included) ${m(rows, "whole").toFixed(1)} ms`);
} finally {
  await s.close();
  await p?.close();
  bare.remove();
  await host.close();
  voice.remove();
}
