// The empty states of the list: the welcome card without an open chat, and the starter chips.
import { brandMarkImage } from '@/kit/BrandMark';
import { useLocale } from '@/locales/LocaleContext';
import { isDesktopShell, isNativeMobile } from '@/shell/platform';

const CHIP_KEYS = [
  'chat.welcomeChipHelp',
  'chat.welcomeChipNews',
  'chat.welcomeChipCompare',
] as const;

export function WelcomeCard({
  showCard,
  showChips,
  local = false,
  onChip,
}: {
  showCard: boolean;
  showChips: boolean;
  /** The chat runs on a local model server: the card does not speak of confidential chat. */
  local?: boolean;
  onChip: (text: string) => void;
}) {
  const { t } = useLocale();
  const subtitle = local
    ? t('chat.welcomeSubtitleLocal')
    : isDesktopShell()
      ? t('chat.welcomeSubtitleDesktop')
      : isNativeMobile()
        ? t('chat.welcomeSubtitleMobile')
        : t('chat.welcomeSubtitleWeb');
  return (
    <div className="flex flex-col items-center gap-4 py-8 text-center" data-testid="chat-welcome">
      {showCard && (
        <>
          {/* The still logo: the animated mark would keep the page from ever settling. */}
          <img
            src={brandMarkImage(72, 'chrome')}
            alt=""
            width={72}
            height={72}
            className="rounded-[22%]"
          />
          <h2 className="text-xl font-semibold">{t('chat.welcomeTitle')}</h2>
          <p className="text-sm text-muted-foreground">{subtitle}</p>
        </>
      )}
      {showChips && (
        <div className="flex flex-wrap justify-center gap-2" data-testid="starter-chips">
          {CHIP_KEYS.map((key) => (
            <button
              key={key}
              type="button"
              className="rounded-full border px-3 py-1.5 text-sm hover:bg-muted"
              onClick={() => onChip(t(key))}
            >
              {t(key)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
