// Links that open the settings at a place: "?settings=inference&sub=zentora" and friends.
import type { SettingsFocus } from '@/chat/ChatContext';

export function settingsFocusFromQuery(search: string): SettingsFocus | null {
  const params = new URLSearchParams(search);
  const read = (name: string) => (params.get(name) ?? '').trim().toLowerCase();
  const settings = read('settings');
  const section = read('section');
  const sub = read('sub');
  if (settings === 'inference' && (sub === 'zentora' || section === 'zentora-attestation'))
    return { category: 'inference', sub: 'zentora', highlight: true };
  if (settings === 'account' && section === 'zentora-attestation')
    return { category: 'inference', sub: 'zentora', highlight: true };
  if (settings === 'inference' && (sub === 'local' || sub === 'hosted'))
    return { category: 'inference', sub };
  return null;
}

/** The query without "settings" and "section"; other parameters stay. */
export function withoutSettingsParams(search: string): string {
  const params = new URLSearchParams(search);
  params.delete('settings');
  params.delete('section');
  const rest = params.toString();
  return rest ? `?${rest}` : '';
}
