// Start-up of the real program: process start to the page's first painted
// frame (median of several runs) beside its floor, a bare GTK + WebKitGTK
// window showing a small page (bench/startup_floor.c), run alternately in
// the same session; the executable's size, and the resident memory of the
// process tree once the page is shown.
//   node bench/startup.mjs [runs]      (re-runs itself under a virtual display)
import { spawn, spawnSync } from "node:child_process";
import { existsSync, statSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome } from "../tests/app/support/driver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const bin = process.env.BRINDALVOKE_BIN || join(root, "build", "brindalvoke");
const floor = join(root, "build", "bench-tools", "startup_floor");
const runs = Number(process.argv[2] || 9);

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "ignore"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}

function children(pid) {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "latin1");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {}
  }
  return out;
}

// Sum of resident (RSS) and proportional (PSS) memory of a process and its descendants, in KiB.
function treeMemory(pid) {
  let rss = 0, pss = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    try {
      const roll = readFileSync(`/proc/${p}/smaps_rollup`, "latin1");
      rss += Number(/^Rss:\s+(\d+)/m.exec(roll)?.[1] || 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(roll)?.[1] || 0);
    } catch {}
    todo.push(...children(p));
  }
  return { rss, pss };
}

function once(program, args) {
  return new Promise((res, rej) => {
    const home = makeHome();
    const t0 = process.hrtime.bigint();
    const child = spawn(program, args, { env: home.env, stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    const timer = setTimeout(() => { child.kill("SIGKILL"); rej(new Error("no first frame within 30 s")); }, 30000);
    child.stdout.on("data", async (d) => {
      out += d;
      if (!out.includes("first frame of the page painted")) return;
      child.stdout.removeAllListeners("data");
      clearTimeout(timer);
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      await new Promise((r) => setTimeout(r, 500));  // let the helpers settle
      const mem = treeMemory(child.pid);
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      await home.cleanup();
      res({ ms, ...mem });
    });
  });
}

// --automation keeps each run its own instance, as in the tests.
const program = () => once(bin, ["--automation"]);
const hasFloor = existsSync(floor);
const results = [], floors = [];
await program();  // warm the file cache
if (hasFloor) await once(floor, []);
for (let i = 0; i < runs; i++) {
  results.push(await program());
  if (hasFloor) floors.push(await once(floor, []));
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (rs) => median(rs.map((r) => r.ms));
console.log(`startup to first painted frame: median ${ms(results).toFixed(0)} ms over ${runs} runs` +
  ` (min ${Math.min(...results.map((r) => r.ms)).toFixed(0)}, max ${Math.max(...results.map((r) => r.ms)).toFixed(0)})`);
if (hasFloor) {
  console.log(`bare GTK + WebKitGTK floor: median ${ms(floors).toFixed(0)} ms; program / floor ratio ${(ms(results) / ms(floors)).toFixed(2)}`);
} else {
  console.log(`no floor program at ${floor}: build it first (./scripts/build)`);
}
let stripped = "";
const tmp = join(tmpdir(), `brindalvoke-stripped-${process.pid}`);
if (spawnSync("strip", ["-o", tmp, bin]).status === 0) {
  stripped = `, ${(statSync(tmp).size / 1048576).toFixed(1)} MiB stripped`;
  rmSync(tmp, { force: true });
}
console.log(`executable size: ${(statSync(bin).size / 1048576).toFixed(1)} MiB${stripped} (${bin})`);
const pss = (rs) => median(rs.map((r) => r.pss)) / 1024;
console.log(`process tree after start: RSS ${(median(results.map((r) => r.rss)) / 1024).toFixed(0)} MiB, ` +
  `PSS ${pss(results).toFixed(0)} MiB` + (hasFloor ? ` (floor PSS ${pss(floors).toFixed(0)} MiB)` : ""));
