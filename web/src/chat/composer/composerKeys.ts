// Key events that belong to an input method: the browser marks them as composing, or sends
// the key code 229 while a composition is open.
const COMPOSITION_KEY_CODE = 229;

export interface ComposingKeyLike {
  keyCode?: number;
  nativeEvent?: { isComposing?: boolean };
}

export function isComposingKey(event: ComposingKeyLike): boolean {
  return Boolean(event.nativeEvent?.isComposing) || event.keyCode === COMPOSITION_KEY_CODE;
}
