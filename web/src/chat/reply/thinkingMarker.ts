// The mark between a reply's thinking and its answer in the stored and shown text.
export const THINKING_END_MARKER = '\n\n<!-- quorvel:thinking-end -->\n\n';
