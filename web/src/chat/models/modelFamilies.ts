// Rules on model ids that name a model family.

const GEMMA4 = /(?:^|[/@:_-])gemma-?4(?:$|[./@:_-])/i;

export function isGemma4Model(modelId: string): boolean {
  const lower = modelId.toLowerCase();
  if (
    lower.includes('google/gemma-4') ||
    lower.includes('gemma-4-31b') ||
    lower.includes('gemma4:31b')
  ) {
    return true;
  }
  const beforeAt = modelId.split('@')[0]!;
  return GEMMA4.test(beforeAt) || GEMMA4.test(modelId);
}
