// PLACEHOLDER: starts loading the attestation verifier module once it ships; does nothing yet.
export function warmSnpWasmVerifier(): void {}
