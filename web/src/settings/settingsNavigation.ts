// Which section and sub-tabs the settings sheet shows, and how a focus (a place to open at)
// changes them.
import type { SettingsFocus } from '@/chat/ChatContext';

export type SettingsSectionId =
  'general' | 'inference' | 'models' | 'search' | 'folders' | 'mcp' | 'advanced';
export type GeneralTab = 'account' | 'preferences' | 'about';
export type InferenceTab = 'local' | 'hosted' | 'zentora';
export type SearchPanel = 'overview' | 'providers';

export interface SettingsNavigation {
  section: SettingsSectionId;
  general: GeneralTab;
  inference: InferenceTab;
  search: SearchPanel;
}

export interface SettingsPlatform {
  isDesktop: boolean;
  isNativeMobile: boolean;
}

export const initialSettingsNavigation: SettingsNavigation = {
  section: 'general',
  general: 'account',
  inference: 'hosted',
  search: 'overview',
};

export function isHostedWebBuild(platform: SettingsPlatform): boolean {
  return !platform.isDesktop && !platform.isNativeMobile;
}

export interface SettingsSectionEntry {
  id: SettingsSectionId;
  labelKey: string;
}

const SECTIONS: readonly SettingsSectionEntry[] = [
  { id: 'general', labelKey: 'settings.general' },
  { id: 'inference', labelKey: 'settings.inference' },
  { id: 'models', labelKey: 'settings.modelsApi' },
  { id: 'search', labelKey: 'settings.webSearch' },
  { id: 'folders', labelKey: 'settings.folders' },
  { id: 'mcp', labelKey: 'settings.mcp' },
  { id: 'advanced', labelKey: 'settings.advanced' },
];

/** The sections in navigation order; Folders only where the device keeps a data folder. */
export function settingsSections(platform: SettingsPlatform): readonly SettingsSectionEntry[] {
  return isHostedWebBuild(platform) ? SECTIONS.filter((s) => s.id !== 'folders') : SECTIONS;
}

export const GENERAL_TABS: readonly { id: GeneralTab; labelKey: string }[] = [
  { id: 'account', labelKey: 'settings.generalAccountTab' },
  { id: 'preferences', labelKey: 'settings.generalPreferencesTab' },
  { id: 'about', labelKey: 'settings.generalAboutTab' },
];

export const INFERENCE_TABS: readonly { id: InferenceTab; labelKey: string }[] = [
  { id: 'local', labelKey: 'settings.inferenceLocalTab' },
  { id: 'hosted', labelKey: 'settings.inferenceHostedTab' },
  { id: 'zentora', labelKey: 'settings.inferenceZentoraTab' },
];

export function searchPanels(
  platform: SettingsPlatform,
): readonly { id: SearchPanel; labelKey: string }[] {
  const overview = { id: 'overview' as const, labelKey: 'settings.searchOverview' };
  if (isHostedWebBuild(platform)) return [overview];
  return [overview, { id: 'providers', labelKey: 'settings.searchEndpoints' }];
}

function oneOf<T extends string>(value: string | undefined, allowed: readonly T[]): T | null {
  return allowed.find((entry) => entry === value) ?? null;
}

/** The navigation after opening at `focus`: only what the focus names changes. */
export function applySettingsFocus(
  current: SettingsNavigation,
  focus: SettingsFocus,
  platform: SettingsPlatform,
): SettingsNavigation {
  switch (focus.category) {
    case 'inference': {
      const tab = oneOf(focus.sub, ['local', 'hosted', 'zentora'] as const);
      return { ...current, section: 'inference', inference: tab ?? current.inference };
    }
    case 'general': {
      const tab = oneOf(focus.sub, ['account', 'preferences', 'about'] as const);
      return { ...current, section: 'general', general: tab ?? current.general };
    }
    case 'mcp':
      return { ...current, section: 'mcp' };
    case 'search':
      return {
        ...current,
        section: 'search',
        search: focus.sub === 'providers' && !isHostedWebBuild(platform) ? 'providers' : 'overview',
      };
    default:
      return current;
  }
}

/** Whether the focus asks to draw attention to the attested-API verification panel. */
export function focusHighlightsZentora(focus: SettingsFocus | null | undefined): boolean {
  return Boolean(focus?.highlight && focus.category === 'inference' && focus.sub === 'zentora');
}

export const HIGHLIGHT_SCROLL_DELAY_MS = 120;
export const HIGHLIGHT_OFF_AFTER_MS = 2_120;
