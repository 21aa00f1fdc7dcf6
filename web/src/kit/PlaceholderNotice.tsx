// PLACEHOLDER: marks a screen or panel whose real implementation lands with a later subsystem.
export function PlaceholderNotice({ name }: { name: string }) {
  return (
    <div
      data-placeholder={name}
      className="rounded-md border border-dashed border-border p-4 text-sm text-muted-foreground"
    >
      {name} — placeholder
    </div>
  );
}
