// Which plan buttons, switches and links the billing block offers, by tier, region and the
// gateway's offers.
import { isPaidTier, type BillingStatus } from './billingClient';

export interface BillingChoices {
  checkoutPossible: boolean;
  yearlyOffered: boolean;
  standard: boolean;
  pro: boolean;
  proPlus: boolean;
  teamApply: boolean;
  anyPlanChoice: boolean;
  manage: boolean;
  intervalSwitch: boolean;
}

export function billingChoices({
  tier,
  region,
  loaded,
  status,
}: {
  tier: string;
  region: string | undefined;
  loaded: boolean;
  status: BillingStatus | null;
}): BillingChoices {
  const cn = region === 'cn';
  const plans = status?.pricePlans ?? {};
  const checkoutPossible = loaded && status?.checkoutAvailable === true && !cn;
  const yearlyOffered = Boolean(plans.yearly);
  const proOffered = Boolean(plans.pro) || Boolean(plans.list);
  const proPlusOffered = Boolean(plans.proPlus);
  const standard = tier === 'free' && checkoutPossible;
  const pro = (tier === 'free' || tier === 'standard') && checkoutPossible && proOffered;
  const proPlus =
    proPlusOffered &&
    checkoutPossible &&
    (tier === 'free' || tier === 'standard' || tier === 'pro');
  const teamApply = tier === 'free' && !cn;
  const paid = isPaidTier(tier);
  return {
    checkoutPossible,
    yearlyOffered,
    standard,
    pro,
    proPlus,
    teamApply,
    anyPlanChoice: standard || pro || proPlus || teamApply,
    manage: paid && loaded && status?.portalAvailable === true && !cn,
    intervalSwitch:
      checkoutPossible &&
      ((standard && yearlyOffered) ||
        (paid && tier !== 'pro_plus' && yearlyOffered && status?.provider !== 'creem')),
  };
}
