// The persisted sizes of the folder sidebar and the composer's text box.
export interface PanelLayout {
  sidebarWidth: number;
  composerInputHeight: number | null;
}

export const PANEL_LAYOUT_KEY = 'quorvel.panelLayout.v1';
export const SIDEBAR_DEFAULT = 288;
export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 480;
export const COMPOSER_DEFAULT = 176;
export const COMPOSER_MIN = 52;
export const COMPOSER_MAX = 480;

const clamp = (value: number, min: number, max: number) =>
  Math.min(max, Math.max(min, Math.round(value)));

export function clampSidebarWidth(value: number): number {
  return Number.isFinite(value) ? clamp(value, SIDEBAR_MIN, SIDEBAR_MAX) : SIDEBAR_DEFAULT;
}

export function clampComposerInputHeight(value: number): number {
  return Number.isFinite(value) ? clamp(value, COMPOSER_MIN, COMPOSER_MAX) : COMPOSER_DEFAULT;
}

const defaults = (): PanelLayout => ({ sidebarWidth: SIDEBAR_DEFAULT, composerInputHeight: null });

export function loadPanelLayout(): PanelLayout {
  try {
    const raw = window.localStorage.getItem(PANEL_LAYOUT_KEY);
    if (!raw) return defaults();
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return defaults();
    const record = parsed as Record<string, unknown>;
    let composerInputHeight: number | null = null;
    if (typeof record.composerInputHeight === 'number')
      composerInputHeight = clampComposerInputHeight(record.composerInputHeight);
    else if (
      record.composerInputHeight !== null &&
      typeof record.composerInputMaxHeight === 'number'
    )
      composerInputHeight = clampComposerInputHeight(record.composerInputMaxHeight);
    const sidebarWidth =
      typeof record.sidebarWidth === 'number'
        ? clampSidebarWidth(record.sidebarWidth)
        : SIDEBAR_DEFAULT;
    return { sidebarWidth, composerInputHeight };
  } catch {
    return defaults();
  }
}

export function savePanelLayout(layout: PanelLayout): void {
  try {
    window.localStorage.setItem(
      PANEL_LAYOUT_KEY,
      JSON.stringify({
        sidebarWidth: clampSidebarWidth(layout.sidebarWidth),
        composerInputHeight:
          layout.composerInputHeight === null
            ? null
            : clampComposerInputHeight(layout.composerInputHeight),
      }),
    );
  } catch {
    // ignored
  }
}

export const RESIZE_STEP_PX = 8;
export const RESIZE_STEP_SHIFT_PX = 24;

/** The value a key press on a resize handle gives, or null for a key it does not handle. */
export function resizeKeyValue(
  key: string,
  shift: boolean,
  axis: 'horizontal' | 'vertical',
  value: number,
  min: number,
  max: number,
  direction: number,
): number | null {
  const step = shift ? RESIZE_STEP_SHIFT_PX : RESIZE_STEP_PX;
  let next: number;
  if (key === 'Home') next = min;
  else if (key === 'End') next = max;
  else if (axis === 'horizontal' && key === 'ArrowLeft') next = value - step * direction;
  else if (axis === 'horizontal' && key === 'ArrowRight') next = value + step * direction;
  else if (axis === 'vertical' && key === 'ArrowUp') next = value + step;
  else if (axis === 'vertical' && key === 'ArrowDown') next = value - step;
  else return null;
  return Math.min(max, Math.max(min, Math.round(next)));
}

/** The value a drag gives: start + movement × direction, rounded and held within bounds. */
export function resizeDragValue(
  startValue: number,
  startCoord: number,
  coord: number,
  direction: number,
  min: number,
  max: number,
): number {
  return Math.min(max, Math.max(min, Math.round(startValue + (coord - startCoord) * direction)));
}
