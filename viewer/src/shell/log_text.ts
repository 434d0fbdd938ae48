// Turns console arguments into log text. Errors carry their stack and a
// bounded chain of causes, so a logged failure says where it came from
// without a cyclic or endless chain blowing up the log.

export const MAX_CAUSES = 5;

export function isErrorLike(v: unknown): v is Record<string, unknown> {
  if (v instanceof Error) return true;
  if (!v || typeof v !== "object") return false;
  const o = v as Record<string, unknown>;
  return typeof o.stack === "string" || "message" in o;
}

export function errorTextAt(v: Record<string, unknown>, depth: number): string {
  const name = typeof v.name === "string" && v.name !== "" ? v.name : "Error";
  const message = typeof v.message === "string" ? v.message : "";
  const stack = typeof v.stack === "string" ? v.stack.trimEnd() : "";
  const head = message !== "" ? `${name}: ${message}` : name;
  let text: string;
  if (stack !== "") {
    const firstLine = stack.split("\n", 1)[0];
    const stackHasHead = stack.startsWith(name) || (message !== "" && firstLine.includes(message));
    text = stackHasHead ? stack : `${head}\n${stack}`;
  } else {
    text = head;
  }
  const cause = v.cause;
  if (cause !== null && cause !== undefined && depth < MAX_CAUSES) {
    text += "\nCaused by: " + (isErrorLike(cause) ? errorTextAt(cause, depth + 1) : valueText(cause));
  }
  return text;
}

export function valueText(v: unknown): string {
  try {
    if (isErrorLike(v)) return errorTextAt(v, 0);
    if (typeof v === "string") return v;
    let json: string | undefined;
    try {
      json = JSON.stringify(v);
    } catch {
      json = undefined;
    }
    if (json) return json;
    return String(v);
  } catch {
    return "[unprintable value]";
  }
}

export function messageOf(args: readonly unknown[]): string {
  return args.map(valueText).join(" ");
}
