// The About screen (#about): name, version, copyright and licence texts.
import { isShell } from "../shell/bridge";
import { appName, appVersion } from "../shell/framework";

/** A packaged text file of the page, trimmed; null when it cannot be read. */
export async function readPackagedText(path: string): Promise<string | null> {
  try {
    const res = await fetch(path);
    if (!res.ok) return null;
    return (await res.text()).trim();
  } catch {
    return null;
  }
}

export function versionText(version: string): string {
  return version !== "" ? `버전 ${version}` : "개발용 브라우저 모드입니다.";
}

const COPYRIGHT_FILE = "brand/copyright.txt";

export function initAbout(): void {
  document.getElementById("about-close")?.addEventListener("click", hideAbout);
  document.querySelectorAll<HTMLDetailsElement>("#about details[data-src]").forEach((details) => {
    details.addEventListener(
      "toggle",
      async () => {
        const pre = details.querySelector("pre");
        if (!pre) return;
        pre.textContent = "불러오는 중입니다.";
        const text = await readPackagedText(details.dataset.src ?? "");
        pre.textContent = text ?? "라이선스 파일을 찾을 수 없습니다.";
      },
      { once: true },
    );
  });
}

export async function showAbout(): Promise<void> {
  const el = document.getElementById("about");
  if (el) el.hidden = false;
  let name = document.title;
  let version = "";
  if (isShell()) {
    try {
      [name, version] = await Promise.all([appName(), appVersion()]);
    } catch (e) {
      console.warn("about: app name/version", e);
    }
  }
  const app = document.getElementById("about-app");
  if (app) app.textContent = name;
  const ver = document.getElementById("about-version");
  if (ver) ver.textContent = versionText(version);
  const copyright = document.getElementById("about-copyright");
  const text = await readPackagedText(COPYRIGHT_FILE);
  if (copyright) copyright.textContent = text ?? "";
}

export function hideAbout(): void {
  const el = document.getElementById("about");
  if (el) el.hidden = true;
}
