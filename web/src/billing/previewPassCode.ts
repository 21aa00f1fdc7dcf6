// Preview-pass codes: "TR" and eight characters of an alphabet without I, O, 0 and 1.
const PREVIEW_CODE = /^TR[A-HJ-NP-Z2-9]{8}$/;

export function normalizePreviewPassCode(text: string): string {
  return text.trim().toUpperCase();
}

export function isPreviewPassCode(text: string): boolean {
  return PREVIEW_CODE.test(normalizePreviewPassCode(text));
}
