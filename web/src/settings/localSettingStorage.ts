// Per-device settings in local storage. Every read and write tolerates a missing or failing
// storage: a failed read gives null, a failed write changes nothing and raises nothing.
export function readLocalSetting(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeLocalSetting(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    /* storage refused: the setting keeps its previous value */
  }
}
