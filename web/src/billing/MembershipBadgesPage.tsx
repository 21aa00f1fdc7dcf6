// "/membership-badges": a design-review page showing every badge variant (English only).
import { BADGE_IMAGES, BADGE_KINDS, MembershipBadge } from './MembershipBadge';

export function MembershipBadgesPage() {
  return (
    <div className="min-h-dvh bg-neutral-950 p-8 text-neutral-100">
      <p className="text-xs uppercase tracking-widest text-neutral-400">Design review</p>
      <h1 className="mt-1 text-2xl font-semibold">Membership badges</h1>
      <p className="mt-2 max-w-xl text-sm text-neutral-300">
        Two cosmetic badges: the founding-member recognition, and the early-adopter badge that is no
        longer awarded but stays on accounts that have it.
      </p>
      <p className="mt-2 flex gap-3 text-sm">
        {BADGE_KINDS.map((kind) => (
          <a key={kind} className="underline" href={BADGE_IMAGES[kind]}>
            {BADGE_IMAGES[kind].slice('/badges/'.length)}
          </a>
        ))}
      </p>
      <div className="mt-6 grid gap-6 md:grid-cols-2">
        {BADGE_KINDS.map((kind) => (
          <div
            key={kind}
            className="flex flex-col gap-4 rounded-xl border border-neutral-800 p-6"
            data-testid={`badge-card-${kind}`}
          >
            <h2 className="font-semibold">{kind.replace(/_/g, ' ')}</h2>
            <div className="flex flex-wrap items-center gap-3">
              <MembershipBadge kind={kind} size="md" />
              <MembershipBadge kind={kind} size="sm" />
              <MembershipBadge kind={kind} size="sm" compact />
              <MembershipBadge kind={kind} size="icon" />
            </div>
            <p className="text-xs text-neutral-400">Sidebar mock</p>
            <div className="flex items-center gap-3 rounded-lg bg-neutral-900 p-3">
              <div className="h-9 w-9 rounded-md bg-neutral-700" />
              <div className="flex flex-col gap-1">
                <div className="flex items-center gap-2 text-sm">
                  Pro plan <MembershipBadge kind={kind} size="sm" compact />
                </div>
                <span className="text-xs text-neutral-400">@ada_lovelace</span>
              </div>
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
