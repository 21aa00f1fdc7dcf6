// The content guard's errors and the metadata a blocked reply carries.
export type GuardPhase = 'prompt' | 'stream';

export type GuardBackdown =
  | { type: 'edit_prompt' }
  | { type: 'suggest_rewrite'; maxAttempts: number }
  | { type: 'regenerate' };

export interface GuardResult {
  allowed: boolean;
  riskLevel: string | null;
  categories: string[];
}

export interface GuardVerdict extends GuardResult {
  backdown: GuardBackdown[];
}

export interface GuardBlockMeta {
  phase: GuardPhase;
  riskLevel: string | null;
  categories: string[];
  backdown: GuardBackdown[];
  blockedUserText?: string;
}

export function backdownFor(phase: GuardPhase): GuardBackdown[] {
  return phase === 'prompt'
    ? [{ type: 'edit_prompt' }, { type: 'suggest_rewrite', maxAttempts: 1 }]
    : [{ type: 'regenerate' }];
}

export class GuardBlockedError extends Error {
  readonly result: GuardVerdict;
  constructor(
    readonly phase: GuardPhase,
    result: Partial<GuardResult> = {},
  ) {
    super('guard_blocked');
    this.name = 'GuardBlockedError';
    this.result = {
      allowed: false,
      riskLevel: result.riskLevel ?? null,
      categories: result.categories ?? [],
      backdown: backdownFor(phase),
    };
  }
}

export class GuardNotConfiguredError extends Error {
  constructor() {
    super('guard_not_configured');
    this.name = 'GuardNotConfiguredError';
  }
}

export class GuardRewriteOutputBlockedError extends Error {
  constructor() {
    super('rewrite_output_blocked');
    this.name = 'GuardRewriteOutputBlockedError';
  }
}

/** A local model server reported that its content filter stopped the reply. */
export class OpenAiContentFilterError extends Error {
  readonly meta: GuardBlockMeta;
  constructor(
    readonly phase: GuardPhase,
    meta?: GuardBlockMeta,
  ) {
    super('content_filter');
    this.name = 'OpenAiContentFilterError';
    this.meta = meta ?? { phase, riskLevel: null, categories: [], backdown: backdownFor(phase) };
  }
}

export type SuggestSaferWordingCode =
  | 'empty'
  | 'rewrite_failed'
  | 'rewrite_output_blocked'
  | 'guard_not_configured'
  | 'unauthorized'
  | 'api_failed';

export class SuggestSaferWordingError extends Error {
  constructor(
    readonly code: SuggestSaferWordingCode,
    message?: string,
  ) {
    super(message ?? code);
    this.name = 'SuggestSaferWordingError';
  }
}
