// What a Markdown view is given: the same for the light stand-in and the renderer it loads.
export interface MarkdownViewProps {
  text: string;
  /** The text is still growing: only its last block re-renders on each change. */
  streaming?: boolean;
}
