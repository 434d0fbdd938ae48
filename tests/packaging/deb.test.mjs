// The Debian package that scripts/package builds, and `cmake --install` with
// its default prefix: the same files, the right modes and dependencies, a
// program that finds its private libraries, and desktop and AppStream files
// that their validators accept.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = join(repoRoot, "build");
const run = (cmd, args, options = {}) =>
  execFileSync(cmd, args, { encoding: "utf8", maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "pipe"], ...options });
const cacheValue = (name) => readFileSync(join(build, "CMakeCache.txt"), "utf8").match(new RegExp(`^${name}:[A-Z]+=(.*)$`, "m"))?.[1];

const folders = [];
const scratch = (name) => {
  const dir = mkdtempSync(join(tmpdir(), `brindalvoke-${name}-`));
  folders.push(dir);
  return dir;
};

let id, deb, root;
before(() => {
  run(join(repoRoot, "scripts", "package"), [], { cwd: repoRoot });
  id = cacheValue("BRINDALVOKE_IDENTIFIER");
  const version = cacheValue("BRINDALVOKE_VERSION").replaceAll("-", "~");
  deb = join(build, `brindalvoke_${version}_${run("dpkg", ["--print-architecture"]).trim()}.deb`);
  root = scratch("deb-root");
  run("dpkg-deb", ["-x", deb, root]);
});
after(() => {
  for (const dir of folders) rmSync(dir, { recursive: true, force: true });
});

// Every installed file (relative to the prefix) with its mode.
const expectedFiles = () => [
  ["bin/brindalvoke", "rwxr-xr-x"],
  ["lib/brindalvoke/libonnxruntime.so.1", "rw-r--r--"],
  ["lib/brindalvoke/web-extensions/libbrindalvoke-page.so", "rw-r--r--"],
  [`share/applications/${id}.desktop`, "rw-r--r--"],
  [`share/icons/hicolor/32x32/apps/${id}.png`, "rw-r--r--"],
  [`share/icons/hicolor/scalable/apps/${id}.svg`, "rw-r--r--"],
  [`share/metainfo/${id}.metainfo.xml`, "rw-r--r--"],
];

function filesUnder(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push([relative(dir, p), modeText(statSync(p).mode)]);
    }
  };
  walk(dir);
  return out.sort();
}
const modeText = (mode) => [...Array(9)].map((_, i) => (mode & (0o400 >> i) ? "rwx"[i % 3] : "-")).join("");

test("the package's control fields: name, version, architecture, dependencies found by dpkg-shlibdeps and what it recommends", () => {
  const field = (name) => run("dpkg-deb", ["-f", deb, name]).trim();
  assert.equal(field("Package"), "brindalvoke");
  assert.equal(field("Version"), cacheValue("BRINDALVOKE_VERSION").replaceAll("-", "~"));
  assert.equal(field("Architecture"), run("dpkg", ["--print-architecture"]).trim());
  assert.match(field("Description"), /^Reader for EPUB, PDF and talking books\n \S/);
  assert.notEqual(field("Maintainer"), "");
  const depends = field("Depends").split(/,\s*/).map((d) => d.split(/\s*\|\s*/).map((a) => a.split(/[\s(]/)[0]));
  const names = depends.flat();
  for (const wanted of ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libxml2", "libzstd1", "libstdc++6"]) {
    assert.ok(names.includes(wanted), `${wanted} in ${field("Depends")}`);
  }
  // ONNX Runtime ships inside the package; every dependency is a package of
  // this system (the program was linked against each of them).
  assert.ok(!names.some((n) => /onnx/.test(n)), field("Depends"));
  for (const alternatives of depends) {
    assert.ok(alternatives.some((n) => spawnSync("dpkg-query", ["-W", n]).status === 0), `${alternatives} is no package here`);
  }
  // What audiobooks and CJK books need without the program linking it: the
  // media stack's plugins and the CJK faces, each a package of this system.
  const recommends = field("Recommends").split(/,\s*/);
  assert.deepEqual(recommends.sort(), ["fonts-noto-cjk", "gstreamer1.0-libav", "gstreamer1.0-plugins-good"]);
  for (const name of recommends) assert.equal(spawnSync("dpkg-query", ["-W", name]).status, 0, `${name} is no package here`);
});

test("the package holds the program, its private libraries and its desktop files under /usr, owned by root", () => {
  const listed = run("dpkg-deb", ["-c", deb]).trim().split("\n").map((line) => line.split(/\s+/));
  const files = listed.filter(([mode]) => !mode.startsWith("d"));
  assert.deepEqual(files.map(([mode, owner, , , , path]) => [path, mode.slice(1), owner]).sort(),
    expectedFiles().map(([path, mode]) => [`./usr/${path}`, mode, "root/root"]).sort());
  assert.ok(listed.every(([, owner]) => owner === "root/root"));
});

test("the unpacked program finds ONNX Runtime in its private folder, and is stripped", () => {
  const program = join(root, "usr", "bin", "brindalvoke");
  assert.match(run("readelf", ["-d", program]), /\(RUNPATH\)\s+Library runpath: \[\$ORIGIN\/\.\.\/lib\/brindalvoke\]/);
  const ldd = run("ldd", [program]);
  assert.doesNotMatch(ldd, /not found/);
  assert.match(ldd, new RegExp(`libonnxruntime\\.so\\.1 => ${join(root, "usr", "bin")}/\\.\\./lib/brindalvoke/libonnxruntime\\.so\\.1 `));
  assert.doesNotMatch(run("readelf", ["-S", program]), /\.debug_info/);
});

test("the desktop file and the AppStream metadata pass their validators and name each other", () => {
  const share = join(root, "usr", "share");
  const desktop = join(share, "applications", `${id}.desktop`);
  const metainfo = join(share, "metainfo", `${id}.metainfo.xml`);
  assert.equal(run("desktop-file-validate", [desktop]), "");
  const validated = spawnSync("appstreamcli", ["validate", "--no-net", metainfo], { encoding: "utf8" });
  assert.equal(validated.status, 0, validated.stdout + validated.stderr);

  const entry = readFileSync(desktop, "utf8");
  for (const line of ["Exec=brindalvoke %u", `Icon=${id}`, "MimeType=x-scheme-handler/brindalvoke;", `StartupWMClass=${id}`]) {
    assert.ok(entry.split("\n").includes(line), `${line} in\n${entry}`);
  }
  const meta = readFileSync(metainfo, "utf8");
  assert.match(meta, new RegExp(`<launchable type="desktop-id">${id.replaceAll(".", "\\.")}\\.desktop</launchable>`));
  assert.match(meta, /<content_rating type="oars-1\.1"\/>/);
  assert.match(meta, /<project_license>[^<]+<\/project_license>/);

  const png = readFileSync(join(share, "icons", "hicolor", "32x32", "apps", `${id}.png`));
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [32, 32]);
});

test("cmake --install puts the same files under /usr/local in DESTDIR, and leaves the menus' caches to the system", () => {
  const stage = scratch("stage");
  const env = { ...process.env, DESTDIR: stage };
  run("cmake", ["--install", build], { env });
  assert.deepEqual(readdirSync(stage), ["usr"]);
  assert.deepEqual(readdirSync(join(stage, "usr")), ["local"]);
  // Unstripped here (a developer's install), but the same files and modes.
  assert.deepEqual(filesUnder(join(stage, "usr", "local")), expectedFiles().sort());
});
