// The program as `cmake --install` lays it out, with nothing of build/ on its
// paths. Run from a staging folder (DESTDIR), it starts on the library and
// finds its page extension and ONNX Runtime in its own private library
// folder; installed in place under a prefix, its desktop entry starts it and
// hands it "brindalvoke:" links.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, makeHome, processesOfHome, repoRoot, until } from "./support/driver.mjs";
import { manifestServer } from "./support/manifest_server.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { wavOf } from "../support/media_files.mjs";
import { makeStandInVoice, startVoiceHost } from "./support/voice_host.mjs";

const build = join(repoRoot, "build");
const folders = [];
// Installs the build under `prefix`, staged in DESTDIR when given; answers
// the folder the prefix landed in.
function install(prefix, destdir) {
  const env = { ...process.env };
  delete env.DESTDIR;
  if (destdir) env.DESTDIR = destdir;
  execFileSync("cmake", ["--install", build, "--prefix", prefix], { env, stdio: ["ignore", "pipe", "pipe"] });
  return destdir ? join(destdir, prefix) : prefix;
}
const scratch = (name) => {
  const dir = mkdtempSync(join(tmpdir(), `brindalvoke-${name}-`));
  folders.push(dir);
  return dir;
};

let voice, host;
before(async () => {
  voice = makeStandInVoice();
  host = await startVoiceHost(voice.folder);
});
after(async () => {
  await host?.close();
  voice?.remove();
  for (const dir of folders) rmSync(dir, { recursive: true, force: true });
});

// The files of the given names that the HOME's processes (the program and
// its web processes) have mapped, as [process's program, mapped file].
function mappedByHome(home, names) {
  const found = [];
  for (const pid of processesOfHome(home.home)) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      const files = new Set(readFileSync(`/proc/${pid}/maps`, "utf8").split("\n").map((l) => l.split(/\s+/)[5]).filter(Boolean));
      for (const f of files) if (names.some((n) => f.endsWith("/" + n))) found.push([exe, f]);
    } catch {}
  }
  return found;
}

test("the installed program shows the library and reads aloud through its own extension and ONNX Runtime", async () => {
  const prefix = install("/usr", scratch("stage"));
  const binary = join(prefix, "bin", "brindalvoke");
  const home = makeHome();
  host.configure(home);
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  writeEpub(join(books, "installed.epub"), { title: "Installed Copy", chapters: ["<p>Hello.</p>"] });
  const s = await startSession({ home, binary });
  try {
    const title = await s.waitFor(`const c = !document.getElementById('library').hidden &&
      document.querySelector('#library-grid .lib-card .lib-title'); return c && c.textContent;`);
    assert.equal(title, "Installed Copy");

    assert.equal(await s.execute("return typeof window.__brindalvokeAnswerBytes"), "function");
    assert.deepEqual(await s.pageInvoke("tts_install_voice", { id: "supertonic3" }), { value: null });
    const raw = await s.invoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
    assert.equal(raw.shared, true, `the route taken: ${JSON.stringify(raw)}`);
    const r = await s.pageInvoke("tts_synthesize", { id: "supertonic3", text: "Hi", speed: 1, lang: "en-US" });
    assert.ok(r.bytes?.equals(wavOf(Array(96).fill(26213), 1024)), JSON.stringify(r));

    // Both came from the staging folder, not from build/.
    const mapped = mappedByHome(home, ["libbrindalvoke-page.so", "libonnxruntime.so.1", "libonnxruntime.so"]);
    const own = join(prefix, "lib", "brindalvoke");
    assert.deepEqual([...new Set(mapped.map(([, f]) => f))].sort(),
      [join(own, "libonnxruntime.so.1"), join(own, "web-extensions", "libbrindalvoke-page.so")], JSON.stringify(mapped));
    assert.ok(mapped.some(([exe, f]) => exe === binary && f.endsWith("libonnxruntime.so.1")), JSON.stringify(mapped));
  } finally {
    await s.close();
  }
});

test("the desktop entry starts the installed program from the menu and for a brindalvoke: link", async () => {
  const server = await manifestServer();
  // In place, the install itself brings the menus' caches up to date.
  const prefix = install(join(scratch("prefix"), "usr"));
  const binary = join(prefix, "bin", "brindalvoke");
  const home = makeHome();
  // A desktop session that knows the installed program: found by name on
  // PATH, its desktop file among the system's applications.
  const env = { ...home.env, PATH: `${join(prefix, "bin")}:${process.env.PATH}`,
    XDG_DATA_DIRS: `${join(prefix, "share")}:/usr/share` };
  // A program gio starts keeps gio's output open: only a query's is read.
  const gio = (...args) => {
    const query = args[0] === "mime";
    const r = spawnSync("gio", args, { env, encoding: "utf8", stdio: ["ignore", query ? "pipe" : "ignore", query ? "pipe" : "ignore"] });
    assert.equal(r.status, 0, `gio ${args.join(" ")}: ${r.stderr ?? ""}`);
    return r.stdout;
  };
  const program = () => processesOfHome(home.home).filter((pid) => {
    try { return readlinkSync(`/proc/${pid}/exe`) === binary; } catch { return false; }
  });
  const log = () => (existsSync(home.logFile) ? readFileSync(home.logFile, "utf8") : "");
  const stop = async () => {
    for (const pid of program()) { try { process.kill(pid, "SIGTERM"); } catch {} }
    await until(() => program().length === 0, "the program to end");
  };
  try {
    assert.match(gio("mime", "x-scheme-handler/brindalvoke"), /app\.brindalvoke\.desktop/);

    gio("launch", join(prefix, "share", "applications", "app.brindalvoke.desktop"));
    // A cold start of a program from the menu, on a machine busy with builds beside it.
    await until(() => program().length === 1 && log().includes("first frame of the page painted"),
      "the program started from the menu to show its page", 90000);
    await stop();

    const manifest = `http://127.0.0.1:${server.port}/pub/manifest.json`;
    gio("open", `brindalvoke://open?url=${encodeURIComponent(manifest)}`);
    await until(() => server.seen.includes("/pub/manifest.json"), "the program started for the link to fetch its manifest", 90000);
    assert.equal(program().length, 1);
  } finally {
    await stop().catch(() => {});
    await home.cleanup();
    await server.close();
  }
});
