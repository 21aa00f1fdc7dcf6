export function LoadingBlock() {
  return (
    <div className="flex h-full min-h-dvh items-center justify-center text-muted-foreground">
      Loading…
    </div>
  );
}
