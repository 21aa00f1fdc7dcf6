// Keeps the application frame on the visible part of the page while an on-screen keyboard is
// open: measures the visual viewport, decides whether a keyboard is open and publishes the
// result on the root element for the stylesheet. Only a narrow layout or the mobile app needs
// it; viewportKeyboard loads it then.
import { isNativeMobile } from '@/shell/platform';
import { NARROW_LAYOUT_QUERY } from '../useMediaQuery';
import { isNarrowWindow, markNativeMobileRoot } from './viewportRoot';

export interface ViewportMeasurement {
  heightPx: number;
  offsetTopPx: number;
}

export interface VisualViewportLike {
  height: number;
  offsetTop: number;
}

export const KEYBOARD_MIN_SHRINK_PX = 120;
export const KEYBOARD_SHRINK_FRACTION = 0.35;
export const HEIGHT_CHANGE_THRESHOLD_PX = 2;
export const RESIZE_SETTLE_MS = 100;

let peakFullHeight = 0;

export function resetPeakHeight(): void {
  peakFullHeight = 0;
}

export function getPeakHeight(): number {
  return peakFullHeight;
}

/** The smallest plausible visible height from the visual viewport, window and document. */
export function visibleHeight(
  viewport: VisualViewportLike | null | undefined,
  innerHeight: number,
  clientHeight: number,
): number {
  const values: number[] = [];
  if (viewport && viewport.height > 0) values.push(viewport.height);
  if (innerHeight > 0) values.push(innerHeight);
  const candidate = values.length ? Math.min(...values) : 0;
  if (clientHeight > 0 && !(candidate - clientHeight >= KEYBOARD_MIN_SHRINK_PX))
    values.push(clientHeight);
  return values.length ? Math.round(Math.min(...values)) : 0;
}

export function isKeyboardShrunk(measurement: ViewportMeasurement, reference: number): boolean {
  if (reference <= 0 || measurement.heightPx <= 0) return false;
  const shrink = reference - measurement.heightPx;
  return shrink >= KEYBOARD_MIN_SHRINK_PX && shrink > KEYBOARD_SHRINK_FRACTION * reference;
}

function keyboardHeight(viewport: VisualViewportLike | null | undefined, innerHeight: number) {
  const h = viewport?.height ?? 0;
  const t = viewport?.offsetTop ?? 0;
  const a = Math.max(0, innerHeight - t);
  if (h > 0) {
    if (t > 0 && a > h && a - h <= KEYBOARD_MIN_SHRINK_PX) return Math.round(a);
    return Math.round(h);
  }
  if (a > 0) return Math.round(a);
  return innerHeight > 0 ? Math.round(innerHeight) : 0;
}

export function measureVisibleViewport(
  viewport: VisualViewportLike | null | undefined,
  innerHeight: number,
  options: { capacitorNative?: boolean; clientHeight?: number } = {},
): ViewportMeasurement {
  const v = visibleHeight(viewport, innerHeight, options.clientHeight ?? 0);
  if (options.capacitorNative) {
    const vvHeight = viewport && viewport.height > 0 ? Math.round(viewport.height) : v;
    const shrunk = isKeyboardShrunk({ heightPx: vvHeight, offsetTopPx: 0 }, innerHeight);
    return { heightPx: shrunk ? vvHeight : v, offsetTopPx: 0 };
  }
  if (isKeyboardShrunk({ heightPx: v, offsetTopPx: 0 }, innerHeight)) {
    return {
      heightPx: keyboardHeight(viewport, innerHeight),
      offsetTopPx: Math.max(0, Math.round(viewport?.offsetTop ?? 0)),
    };
  }
  return { heightPx: v, offsetTopPx: 0 };
}

const NON_TEXT_INPUT_TYPES = new Set([
  'button',
  'submit',
  'reset',
  'checkbox',
  'radio',
  'file',
  'hidden',
  'range',
  'color',
  'image',
]);

export function isEditableElementFocused(doc: Document): boolean {
  const el = doc.activeElement;
  if (!el || el === doc.body || el === doc.documentElement) return false;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLInputElement)
    return !el.readOnly && !el.disabled && !NON_TEXT_INPUT_TYPES.has(el.type.toLowerCase());
  return el instanceof HTMLElement && el.isContentEditable === true;
}

export function unmarkNativeMobileRoot(doc: Document): void {
  const root = doc.documentElement;
  root.style.removeProperty('--app-lvh');
  root.removeAttribute('data-capacitor-native');
  root.removeAttribute('data-capacitor-ios');
  resetPeakHeight();
}

export function clearViewportState(doc: Document): void {
  const root = doc.documentElement;
  root.style.removeProperty('--app-vh');
  root.style.removeProperty('--app-vt');
  root.removeAttribute('data-keyboard-open');
}

function updatePeak(inner: number, height: number, keyboardOpen: boolean): number {
  const i = Math.round(inner);
  const h = Math.round(height);
  if (keyboardOpen && peakFullHeight <= 0 && i - h > KEYBOARD_MIN_SHRINK_PX) peakFullHeight = i;
  if (!keyboardOpen) peakFullHeight = Math.max(peakFullHeight, i, h);
  if (peakFullHeight <= 0) peakFullHeight = Math.max(i, h, 0);
  return peakFullHeight;
}

function decideKeyboard(
  doc: Document,
  measurement: ViewportMeasurement,
  innerHeight: number,
  native: boolean,
): boolean {
  const reference = native ? Math.max(innerHeight, peakFullHeight) : innerHeight;
  if (native) return isKeyboardShrunk(measurement, reference) && isEditableElementFocused(doc);
  // On the browser build a top offset is only measured when the keyboard test held; the height
  // is then the area below the offset, which may itself look like less than a keyboard.
  return isKeyboardShrunk(measurement, reference) || measurement.offsetTopPx > 0;
}

export function applyViewportState(
  doc: Document,
  measurement: ViewportMeasurement,
  innerHeight: number,
  native: boolean,
): void {
  const open = decideKeyboard(doc, measurement, innerHeight, native);
  const root = doc.documentElement;
  if (native) {
    const peak = updatePeak(innerHeight, measurement.heightPx, open);
    markNativeMobileRoot(doc, peak);
    if (open) {
      const scroller = doc.scrollingElement;
      if (scroller && scroller.scrollTop !== 0) scroller.scrollTop = 0;
      if (doc.body && doc.body.scrollTop !== 0) doc.body.scrollTop = 0;
    }
  }
  if (open) {
    if (measurement.heightPx > 0) root.style.setProperty('--app-vh', `${measurement.heightPx}px`);
    if (!native && measurement.offsetTopPx > 0)
      root.style.setProperty('--app-vt', `${measurement.offsetTopPx}px`);
    else root.style.removeProperty('--app-vt');
  } else {
    root.style.removeProperty('--app-vh');
    root.style.removeProperty('--app-vt');
  }
  if (open) root.setAttribute('data-keyboard-open', '');
  else root.removeAttribute('data-keyboard-open');
}

/** Publishes only when something the stylesheet sees would change. */
export function updateViewportState(
  doc: Document,
  next: ViewportMeasurement,
  previous: ViewportMeasurement | null,
  innerHeight: number,
  native: boolean,
): void {
  const open = decideKeyboard(doc, next, innerHeight, native);
  const root = doc.documentElement;
  let publish =
    (open &&
      next.heightPx > 0 &&
      Math.abs(next.heightPx - (previous?.heightPx ?? 0)) >= HEIGHT_CHANGE_THRESHOLD_PX) ||
    (open && next.offsetTopPx !== (previous?.offsetTopPx ?? 0)) ||
    open !== root.hasAttribute('data-keyboard-open');
  if (!publish && native) {
    const saved = peakFullHeight;
    const peak = updatePeak(innerHeight, next.heightPx, open);
    peakFullHeight = saved;
    publish = peak > 0 && `${peak}px` !== root.style.getPropertyValue('--app-lvh');
  }
  if (publish) applyViewportState(doc, next, innerHeight, native);
}

function measureWindow(win: Window, native: boolean): ViewportMeasurement {
  return measureVisibleViewport(win.visualViewport, win.innerHeight, {
    capacitorNative: native,
    clientHeight: win.document.documentElement.clientHeight,
  });
}

export function syncViewportNow(win: Window = window): void {
  if (!isNarrowWindow(win)) return;
  const native = isNativeMobile();
  applyViewportState(win.document, measureWindow(win, native), win.innerHeight, native);
}

/** Installs the listener set; returns the remover. */
export function installViewportKeyboardSync(win: Window = window): () => void {
  const doc = win.document;
  const native = isNativeMobile();
  let previous: ViewportMeasurement | null = null;
  let settleTimer: number | undefined;
  let removeListeners: () => void = () => undefined;

  const notNarrow = () => {
    if (native) markNativeMobileRoot(doc, win.innerHeight);
    clearViewportState(doc);
    previous = null;
  };
  const sync = () => {
    if (!isNarrowWindow(win)) {
      notNarrow();
      return;
    }
    const next = measureWindow(win, native);
    updateViewportState(doc, next, previous, win.innerHeight, native);
    previous = next;
  };
  const publishNow = () => {
    const next = measureWindow(win, native);
    applyViewportState(doc, next, win.innerHeight, native);
    previous = next;
  };
  const settle = () => {
    win.clearTimeout(settleTimer);
    settleTimer = win.setTimeout(sync, RESIZE_SETTLE_MS);
  };

  const install = () => {
    removeListeners();
    removeListeners = () => undefined;
    if (!isNarrowWindow(win)) {
      notNarrow();
      return;
    }
    publishNow();
    const vv = win.visualViewport;
    const onVvResize = () => {
      if (vv && vv.offsetTop > 0) sync();
      else if (vv && vv.height > (previous?.heightPx ?? 0) + HEIGHT_CHANGE_THRESHOLD_PX) sync();
      else settle();
    };
    const onOrientation = () => {
      if (native) resetPeakHeight();
      if (!isNarrowWindow(win)) {
        if (native) markNativeMobileRoot(doc, win.innerHeight);
        return;
      }
      publishNow();
    };
    const listeners: [EventTarget | null, string, () => void][] = [
      [vv, 'resize', onVvResize],
      [vv, 'scroll', sync],
      [win, 'resize', settle],
      [win, 'orientationchange', onOrientation],
      [win, 'pageshow', sync],
      [doc, 'focusin', sync],
      [doc, 'focusout', sync],
    ];
    for (const [target, type, listener] of listeners) target?.addEventListener(type, listener);
    removeListeners = () => {
      for (const [target, type, listener] of listeners) target?.removeEventListener(type, listener);
    };
  };

  let media: MediaQueryList | undefined;
  try {
    media = win.matchMedia(NARROW_LAYOUT_QUERY);
    media.addEventListener('change', install);
  } catch {
    media = undefined;
  }
  install();

  return () => {
    win.clearTimeout(settleTimer);
    media?.removeEventListener('change', install);
    removeListeners();
    clearViewportState(doc);
    if (native) unmarkNativeMobileRoot(doc);
  };
}
