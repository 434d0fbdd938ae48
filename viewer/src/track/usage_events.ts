// Usage events: collected only in the shell and for versions that ask for it.

export function initUsageEvents(): void {}
