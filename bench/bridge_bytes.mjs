// A raw-byte answer through the bridge in the real program: a 30 s WAV
// (44.1 kHz, 16-bit mono, about 2.6 MB) synthesized by a stand-in voice and
// taken by the page's own invoke("tts_synthesize"). Printed, as medians:
//   transfer: from the bridge asking for the answer's bytes until the page
//     holds them as an ArrayBuffer (the part that replaces the reply's own
//     serialisation);
//   floor: a plain fetch of as many bytes from the page's schemes, a stored
//     entry of an open publication on the "epub" scheme, in the same run;
//   and the whole invoke (synthesis included) and an in-page copy of the
//   bytes, for scale.
//   node bench/bridge_bytes.mjs [runs]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";
import { makeStandInVoice, startVoiceHost } from "../tests/app/support/voice_host.mjs";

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

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const s = await startSession({ home });
try {
  const installed = await s.pageInvoke("tts_install_voice", { id: "supertonic3" });
  if (installed.error) throw new Error(installed.error);
  const first = await s.pageInvoke("tts_synthesize", synthesize);
  if (!first.bytes) throw new Error(JSON.stringify(first));
  const size = first.bytes.length;
  floorBook(size);
  const base = await s.pageInvoke("library_open", { file: "floor.epub" });
  if (base.error) throw new Error(base.error);

  const rows = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const [args, floorUrl, runs] = arguments;
    const original = window.fetch;
    let transfer = 0;
    // Times the bridge's own read of the answer's bytes.
    window.fetch = async (input, init) => {
      if (!String(input).startsWith("/.answers/")) return original(input, init);
      const t0 = performance.now();
      const buf = await (await original(input, init)).arrayBuffer();
      transfer = performance.now() - t0;
      return new Response(buf);
    };
    (async () => {
      const rows = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        const wav = await window.__brindalvokeInvoke("tts_synthesize", args);
        const whole = performance.now() - t0;
        const f0 = performance.now();
        const plain = await (await original(floorUrl, { cache: "no-store" })).arrayBuffer();
        const floor = performance.now() - f0;
        const c0 = performance.now();
        new Uint8Array(wav).slice();
        const copy = performance.now() - c0;
        if (plain.byteLength !== wav.byteLength) throw new Error("floor size differs");
        rows.push({ transfer, floor, whole, copy });
      }
      window.fetch = original;
      done(rows);
    })().catch((e) => { window.fetch = original; done({ error: String(e) }); });`,
    [synthesize, new URL("OEBPS/voice.wav", base.value).href, runs]);
  if (rows.error) throw new Error(rows.error);

  const m = (k) => median(rows.map((r) => r[k]));
  const seconds = (size - 44) / 2 / 44100;
  console.log(`raw answer: ${size} bytes (${seconds.toFixed(1)} s of 44.1 kHz 16-bit mono), ${runs} runs, medians`);
  console.log(`  transfer to the page (ticket fetch): ${m("transfer").toFixed(1)} ms`);
  console.log(`  floor, plain epub-scheme fetch of as many bytes: ${m("floor").toFixed(1)} ms`);
  console.log(`  ratio transfer / floor: ${(m("transfer") / m("floor")).toFixed(2)}`);
  console.log(`  for scale: whole invoke (synthesis included) ${m("whole").toFixed(1)} ms, in-page copy ${m("copy").toFixed(2)} ms`);
} finally {
  await s.close();
  await host.close();
  voice.remove();
}
