import { afterEach, describe, expect, it, vi } from 'vitest';
import { installMatchMedia, NARROW } from '@/testing/matchMedia';
import { attachTouchScrollKeyboardDismiss, markNativeMobileRoot } from './viewportKeyboard';
import {
  applyViewportState,
  clearViewportState,
  installViewportKeyboardSync,
  isEditableElementFocused,
  isKeyboardShrunk,
  measureVisibleViewport,
  unmarkNativeMobileRoot,
  visibleHeight,
} from './visualViewportSync';

const root = document.documentElement;

afterEach(() => {
  clearViewportState(document);
  unmarkNativeMobileRoot(document);
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('measurement', () => {
  it.each([
    { name: 'document height far below is ignored', vv: 800, inner: 800, client: 650, out: 800 },
    { name: 'document height a little below is used', vv: 800, inner: 800, client: 700, out: 700 },
    { name: 'smallest of viewport and window', vv: 500, inner: 800, client: 0, out: 500 },
    { name: 'nothing measurable', vv: 0, inner: 0, client: 0, out: 0 },
  ])('$name', ({ vv, inner, client, out }) => {
    expect(visibleHeight({ height: vv, offsetTop: 0 }, inner, client)).toBe(out);
  });

  it.each([
    { height: 500, ref: 800, open: true },
    { height: 550, ref: 800, open: false },
    { height: 180, ref: 300, open: true },
    { height: 0, ref: 800, open: false },
    { height: 500, ref: 0, open: false },
  ])('keyboard test $height of $ref → $open', ({ height, ref, open }) => {
    expect(isKeyboardShrunk({ heightPx: height, offsetTopPx: 0 }, ref)).toBe(open);
  });

  it.each([
    {
      name: '300 px shrink',
      vv: { height: 500, offsetTop: 0 },
      out: { heightPx: 500, offsetTopPx: 0 },
    },
    {
      name: '250 px shrink is no keyboard',
      vv: { height: 550, offsetTop: 0 },
      out: { heightPx: 550, offsetTopPx: 0 },
    },
    {
      name: 'scrolled viewport',
      vv: { height: 500, offsetTop: 200 },
      out: { heightPx: 600, offsetTopPx: 200 },
    },
  ])('browser build: $name', ({ vv, out }) => {
    expect(measureVisibleViewport(vv, 800)).toEqual(out);
  });

  it('native build takes the visual viewport height and no offset', () => {
    expect(
      measureVisibleViewport({ height: 500, offsetTop: 200 }, 800, { capacitorNative: true }),
    ).toEqual({ heightPx: 500, offsetTopPx: 0 });
  });
});

describe('isEditableElementFocused', () => {
  it.each([
    { html: '<textarea></textarea>', editable: true },
    { html: '<textarea readonly></textarea>', editable: false },
    { html: '<input type="text">', editable: true },
    { html: '<input type="checkbox">', editable: false },
    { html: '<input disabled>', editable: false },
    { html: '<div contenteditable="true" tabindex="0"></div>', editable: true },
    { html: '<button>b</button>', editable: false },
  ])('$html', ({ html, editable }) => {
    document.body.innerHTML = html;
    const el = document.body.firstElementChild as HTMLElement;
    if (el.getAttribute('contenteditable'))
      Object.defineProperty(el, 'isContentEditable', { value: true });
    el.focus();
    expect(isEditableElementFocused(document)).toBe(editable);
  });
});

describe('publishing', () => {
  it('sets the variables and attribute when open and removes them when closed', () => {
    applyViewportState(document, { heightPx: 600, offsetTopPx: 200 }, 800, false);
    expect(root.style.getPropertyValue('--app-vh')).toBe('600px');
    expect(root.style.getPropertyValue('--app-vt')).toBe('200px');
    expect(root.hasAttribute('data-keyboard-open')).toBe(true);
    applyViewportState(document, { heightPx: 800, offsetTopPx: 0 }, 800, false);
    expect(root.style.getPropertyValue('--app-vh')).toBe('');
    expect(root.hasAttribute('data-keyboard-open')).toBe(false);
  });

  it('on the native build needs a focused editable element', () => {
    applyViewportState(document, { heightPx: 400, offsetTopPx: 0 }, 800, true);
    expect(root.hasAttribute('data-keyboard-open')).toBe(false);
    document.body.innerHTML = '<textarea></textarea>';
    (document.body.firstElementChild as HTMLElement).focus();
    applyViewportState(document, { heightPx: 400, offsetTopPx: 0 }, 800, true);
    expect(root.hasAttribute('data-keyboard-open')).toBe(true);
    expect(root.style.getPropertyValue('--app-vt')).toBe('');
  });

  it.each([
    { platform: 'android', ios: false },
    { platform: 'ios', ios: true },
  ])('marks the native root on $platform', ({ platform, ios }) => {
    markNativeMobileRoot(document, 812, platform);
    expect(root.hasAttribute('data-capacitor-native')).toBe(true);
    expect(root.hasAttribute('data-capacitor-ios')).toBe(ios);
    expect(root.style.getPropertyValue('--app-lvh')).toBe('812px');
  });
});

describe('installViewportKeyboardSync', () => {
  it('does nothing on wide layouts and clears state when the layout widens', () => {
    const media = installMatchMedia((q) => q === NARROW);
    const vv = Object.assign(new EventTarget(), { height: 500, offsetTop: 0 });
    Object.defineProperty(window, 'visualViewport', { value: vv, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true });
    const remove = installViewportKeyboardSync(window);
    expect(root.hasAttribute('data-keyboard-open')).toBe(true);
    expect(root.style.getPropertyValue('--app-vh')).toBe('500px');
    media.set(() => false);
    media.fire(NARROW);
    expect(root.hasAttribute('data-keyboard-open')).toBe(false);
    expect(root.style.getPropertyValue('--app-vh')).toBe('');
    remove();
  });
});

describe('attachTouchScrollKeyboardDismiss', () => {
  function setup() {
    document.body.innerHTML =
      '<div id="t"></div><div class="quorvel-composer"><textarea></textarea></div>';
    const transcript = document.getElementById('t')!;
    const textarea = document.querySelector('textarea')!;
    textarea.focus();
    return { transcript, textarea };
  }

  it('blurs the composer on a scroll soon after a touch', () => {
    const { transcript, textarea } = setup();
    const detach = attachTouchScrollKeyboardDismiss(transcript);
    transcript.dispatchEvent(new Event('touchstart'));
    transcript.dispatchEvent(new Event('scroll'));
    expect(textarea).not.toHaveFocus();
    detach();
  });

  it('leaves the composer alone on a scroll without a touch', () => {
    const { transcript, textarea } = setup();
    const detach = attachTouchScrollKeyboardDismiss(transcript);
    transcript.dispatchEvent(new Event('scroll'));
    expect(textarea).toHaveFocus();
    detach();
  });
});
