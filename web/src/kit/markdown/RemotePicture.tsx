// A picture that rendered text points at on another server. Drawing it would send a request the
// user never asked for, carrying whatever the text put into its address (a reply can put the
// chat there), so it is never fetched by the page: it shows as a placeholder that names the
// server, with the full address (query included) as a link that opens only in the system
// browser when the user chooses to.
import { HostLink } from '@/kit/HostLink';
import { useKitText } from '@/kit/useKitText';

function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return '';
  }
}

export function RemotePicture({ address, alt }: { address: string; alt: string }) {
  const text = useKitText();
  const host = hostOf(address);
  return (
    <span
      data-testid="remote-picture"
      data-host={host}
      className="my-1 inline-flex max-w-full flex-col gap-0.5 rounded-md border border-dashed px-2 py-1 align-middle text-xs text-muted-foreground"
    >
      <span>
        {text('common.remotePictureNotLoaded', 'Picture not loaded')} · <strong>{host}</strong>
        {alt.trim() !== '' && <> · {alt}</>}
      </span>
      <HostLink href={address} className="break-all text-primary underline underline-offset-2">
        {address}
      </HostLink>
    </span>
  );
}
