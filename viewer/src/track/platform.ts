// The platform a usage batch names, read from the browser's user-agent text.

export type Platform = "android" | "ios" | "macos" | "windows" | "other";

const RULES: [RegExp, Platform][] = [
  [/Android/i, "android"],
  [/iPhone|iPad|iPod/i, "ios"],
  [/Macintosh|Mac OS/i, "macos"],
  [/Windows/i, "windows"],
];

export function platformOf(userAgent: string): Platform {
  for (const [pattern, platform] of RULES) if (pattern.test(userAgent)) return platform;
  return "other";
}
