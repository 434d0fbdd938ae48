// A second build of the program with a pre-release version (one with a "-"),
// for the behaviour that only such builds have. It sits beside build/ at the
// same depth, so ccache serves every object the main build already compiled;
// only the program target is built, and only the file that holds the version
// compiles anew.
import { execFileSync } from "node:child_process";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { repoRoot } from "./driver.mjs";

export const PRERELEASE_VERSION = "1.9.0-dev.1";

function hasCcache() {
  try {
    execFileSync("ccache", ["--version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** Configures and builds build-track-dev; answers the program's path. */
export function buildPrerelease() {
  const dir = join(repoRoot, "build-track-dev");
  const env = { ...process.env };
  const configure = ["-S", repoRoot, "-B", dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", `-DBRINDALVOKE_VERSION=${PRERELEASE_VERSION}`];
  if (hasCcache()) {
    configure.push("-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache");
    env.CCACHE_BASEDIR ??= repoRoot;
    env.CCACHE_NOHASHDIR ??= "true";
  }
  const run = (args) => {
    try {
      execFileSync("cmake", args, { cwd: repoRoot, env, stdio: ["ignore", "pipe", "pipe"], maxBuffer: 64 << 20 });
    } catch (e) {
      throw new Error(`cmake ${args.join(" ")} failed:\n${e.stdout ?? ""}${e.stderr ?? ""}`);
    }
  };
  run(configure);
  run(["--build", dir, "--target", "brindalvoke", `-j${availableParallelism()}`]);
  return join(dir, "brindalvoke");
}
