// The framework facilities the page uses beside the program's own commands:
// application name and version, log entries, the confirmation box and the
// image choice. In browser mode the page's own means stand in where there are any.
import { invoke, isShell } from "./bridge";
import { pickImage } from "./commands";

/** Log levels as the log plug-in numbers them. */
export const LogLevel = { information: 3, warning: 4, error: 5 } as const;
export type LogLevelName = keyof typeof LogLevel;

export const appName = () => invoke<string>("plugin:app|name");
export const appVersion = () => invoke<string>("plugin:app|version");

/** Sends one entry to the application log (target "webview"). */
export async function logEntry(level: LogLevelName, message: string): Promise<void> {
  await invoke("plugin:log|log", { level: LogLevel[level], message });
}

function chosenOk(answer: unknown): boolean {
  if (answer === true) return true;
  if (typeof answer === "string") return ["ok", "yes", "삭제"].includes(answer.toLowerCase());
  return false;
}

/**
 * Asks for confirmation of a destructive step. In the shell: a warning box
 * with the buttons "삭제" and "취소"; true when "삭제" was chosen.
 */
export async function confirmDialog(message: string, title: string): Promise<boolean> {
  if (!isShell()) return window.confirm(message);
  const answer = await invoke("plugin:dialog|message", {
    message,
    title,
    kind: "warning",
    buttons: "OkCancel",
    okButtonLabel: "삭제",
    cancelButtonLabel: "취소",
  });
  return chosenOk(answer);
}

function readAsDataUrl(file: File): Promise<string | null> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : null);
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}

/** Lets the user choose an image; answers a "data:" URL or null. */
export async function chooseImage(): Promise<string | null> {
  if (isShell()) return pickImage();
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "image/*";
    let settled = false;
    const finish = (value: string | null) => {
      if (settled) return;
      settled = true;
      resolve(value);
    };
    input.addEventListener("change", () => {
      const file = input.files?.[0];
      if (!file) finish(null);
      else readAsDataUrl(file).then(finish, () => finish(null));
    });
    input.addEventListener("cancel", () => finish(null));
    input.click();
  });
}
