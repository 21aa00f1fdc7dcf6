export const checkout = {
  'checkout.subtitle': 'Choose a plan for hosted confidential chat.',
  'checkout.completed': 'Payment complete. Your plan is active.',
  'checkout.canceled': 'Checkout was canceled. You have not been charged.',
  'checkout.returnToApp': 'Return to Quorvel',
  'checkout.returnToAppCancel': 'Back to Quorvel',
  'checkout.chooseTitle': 'Choose your plan',
  'checkout.chooseLead':
    'Hosted is pay-first. 30-day money-back on your first Standard or Pro charge. Local inference stays free.',
  'checkout.chooseUpgradeLead': 'Upgrade to get longer replies, Research search and higher limits.',
  'checkout.chooseOnStandard': 'You are on Standard.',
  'checkout.chooseStandardCta': 'Choose Standard',
  'checkout.chooseProCta': 'Choose Pro',
  'checkout.chooseSignIn': 'Sign in to choose a plan.',
  'checkout.chooseSignInCta': 'Sign in',
  'checkout.chooseBusy': 'Opening checkout…',
  'checkout.error': 'Could not open checkout. Try again from Quorvel Settings.',
  'checkout.backToApp': 'Back to app',
} as const;
