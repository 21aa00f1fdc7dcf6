// What the hosted build's guard around "/app" and "/account/security" shows.
export type GuardDecision =
  | { kind: 'loading' }
  | { kind: 'redirect'; to: string }
  | { kind: 'child' }
  | { kind: 'verify'; userId: string; email: string };

export function hostedAppGuardDecision(
  session: {
    loading: boolean;
    user: { id: string; email?: string } | null;
    canUseApp: boolean;
  },
  search: string,
): GuardDecision {
  if (session.loading) return { kind: 'loading' };
  const billing = new URLSearchParams(search).get('billing');
  if (!session.user && (billing === 'success' || billing === 'cancel'))
    return { kind: 'redirect', to: `/checkout?billing=${billing}` };
  if (session.user && session.canUseApp) return { kind: 'child' };
  if (session.user && !session.canUseApp && session.user.id)
    return { kind: 'verify', userId: session.user.id, email: session.user.email ?? '' };
  return { kind: 'redirect', to: '/login' };
}
