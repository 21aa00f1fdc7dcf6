// PLACEHOLDER: the composer lands with the chat pipeline; this one only shows the box.
export function ChatComposer({ inputMaxHeightPx }: { inputMaxHeightPx?: number | null }) {
  return (
    <div className="quorvel-composer border-t p-3 pb-[max(12px,var(--app-sab,0px))]">
      <textarea
        aria-label="Message"
        disabled
        className="w-full resize-none rounded-md border border-input bg-transparent p-2 text-sm"
        style={inputMaxHeightPx ? { height: inputMaxHeightPx } : undefined}
        placeholder="…"
      />
    </div>
  );
}
