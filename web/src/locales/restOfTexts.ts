// Where the scripts with the rest of the texts hand them in. The locale machinery (`i18n`)
// receives them here when it starts; neither script imports it, so they and the machinery that
// loads them never import each other. Texts handed in before it started wait for it.

export interface RestOfTextsReceiver {
  addRestOfEnglish(texts: Readonly<Record<string, string>>): void;
  addRestOfChinese(texts: Readonly<Record<string, string>>): void;
  whenPageLocaleLoaded(): Promise<void>;
}

let receiver: RestOfTextsReceiver | null = null;
const waiting: ((receiver: RestOfTextsReceiver) => void)[] = [];

function withReceiver(hand: (receiver: RestOfTextsReceiver) => void): void {
  if (receiver) hand(receiver);
  else waiting.push(hand);
}

/** Called once by the locale machinery as it starts. */
export function receiveRestOfTexts(machinery: RestOfTextsReceiver): void {
  receiver = machinery;
  for (const hand of waiting.splice(0)) hand(machinery);
}

/** Called by the script with the rest of the English texts when it runs. */
export function addRestOfEnglish(texts: Readonly<Record<string, string>>): void {
  withReceiver((r) => r.addRestOfEnglish(texts));
}

/** Called by the script with the rest of the Chinese texts when it runs. */
export function addRestOfChinese(texts: Readonly<Record<string, string>>): void {
  withReceiver((r) => r.addRestOfChinese(texts));
}

/** Resolves once every text of the locale the page shows is there (see `i18n`). */
export function whenPageLocaleLoaded(): Promise<void> {
  return new Promise((resolve) => withReceiver((r) => void r.whenPageLocaleLoaded().then(resolve)));
}
