// A script that loads on first use, held by the test: each time the page asks for it, the test
// decides how that load ends, with the module's code or with an error.
import { loadOnFirstUse } from '@/kit/sharedFunctions';

export interface HeldScriptLoad {
  resolve: (code: unknown) => void;
  reject: (error: Error) => void;
}

/** A stand-in for a first-use module; each load it starts is pushed onto `asked`. */
export function heldFirstUseModule(asked: HeldScriptLoad[]) {
  let loaded: unknown = null;
  const load = loadOnFirstUse(async () => {
    loaded = await new Promise((resolve, reject) => asked.push({ resolve, reject }));
    return loaded;
  });
  return { load, loaded: () => loaded };
}
