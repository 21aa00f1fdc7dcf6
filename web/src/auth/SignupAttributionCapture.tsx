// PLACEHOLDER: captures sign-up attribution from the address once the registration work lands.
export function SignupAttributionCapture() {
  return null;
}
