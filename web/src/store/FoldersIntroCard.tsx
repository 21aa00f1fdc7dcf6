// The one-time introduction to folders in the hosted web build, until the user acknowledges it.
import { useState } from 'react';
import { Button } from '@/kit/Button';
import { useLocale } from '@/locales/LocaleContext';
import { isHostedWeb } from '@/shell/platform';
import { acknowledgeFoldersIntro, foldersIntroAcknowledged } from './sidebarStorage';

export function FoldersIntroCard() {
  const { t } = useLocale();
  const [visible, setVisible] = useState(() => isHostedWeb() && !foldersIntroAcknowledged());
  if (!visible) return null;
  return (
    <section
      data-testid="folders-intro"
      aria-label={t('folder.foldersIntroTitle')}
      className="rounded-md border bg-background p-3 text-sm"
    >
      <h2 className="font-semibold">{t('folder.foldersIntroTitle')}</h2>
      <p className="mt-1 text-muted-foreground">{t('folder.foldersIntroLead')}</p>
      <p className="mt-1 text-muted-foreground">{t('folder.foldersIntroAutoOrganize')}</p>
      <div className="mt-2 flex justify-end">
        <Button
          size="sm"
          variant="outline"
          onClick={() => {
            acknowledgeFoldersIntro();
            setVisible(false);
          }}
        >
          {t('folder.foldersIntroGotIt')}
        </Button>
      </div>
    </section>
  );
}
