// The shape every Simplified Chinese namespace module must have: exactly the keys of its
// English module, each with a text. A missing or extra key fails the type check.
export type NamespaceTexts<English> = { readonly [Key in keyof English]: string };
