// The reader's usage events go through one recorder; until the usage-event
// module installs one, they go nowhere.

export type UsageRecorder = (name: string, fields: Record<string, unknown>) => void;

let recorder: UsageRecorder = () => {};

export function setUsageRecorder(r: UsageRecorder): void {
  recorder = r;
}

export function recordUsage(name: string, fields: Record<string, unknown> = {}): void {
  try {
    recorder(name, fields);
  } catch (e) {
    console.warn("usage event", name, e);
  }
}
