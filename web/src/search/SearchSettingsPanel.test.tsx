import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { LocaleProvider } from '@/locales/LocaleProvider';
import { installFakeShell } from '@/testing/fakeShell';
import { sendJson, startLoopbackServer, type LoopbackServer } from '@/testing/loopbackServer';
import { SearchSettingsPanel } from './SearchSettingsPanel';
import { get_search_settings, notifySearchSettingsChanged } from './searchSettings';

let provider: LoopbackServer;
beforeAll(async () => {
  provider = await startLoopbackServer({
    'POST /s': (_r, res) => sendJson(res, { results: [{ title: 'a', url: 'https://a.example/' }] }),
  });
});
afterAll(() => provider.close());

function show(panel: 'overview' | 'providers', props: { localInference?: boolean } = {}) {
  notifySearchSettingsChanged();
  return render(
    <LocaleProvider>
      <SearchSettingsPanel sheetOpen panel={panel} {...props} />
    </LocaleProvider>,
  );
}

describe('SearchSettingsPanel', () => {
  it('overview changes are saved at once; a cache value below 0.25 becomes 0.25', () => {
    show('overview');
    fireEvent.change(screen.getByTestId('search-consent'), { target: { value: 'deny' } });
    expect(get_search_settings('remote').searchRawPromptConsent).toBe('deny');
    fireEvent.change(screen.getByTestId('search-cache-minutes'), { target: { value: '0.1' } });
    expect(get_search_settings('remote').cacheTtlMinutes).toBe(0.25);
    fireEvent.change(screen.getByTestId('search-rate-limit'), { target: { value: '0' } });
    expect(get_search_settings('remote').rateLimitPerMinute).toBe(20);
  });

  it('on the hosted web offers no client mode and keeps mode server', () => {
    show('overview');
    const options = Array.from(screen.getByTestId('search-mode').querySelectorAll('option')).map(
      (o) => o.value,
    );
    expect(options).toEqual(['off', 'server']);
    fireEvent.change(screen.getByTestId('search-mode'), { target: { value: 'off' } });
    expect(get_search_settings('remote').mode).toBe('server');
  });

  it('providers: a LAN address is warned about, edits stay in the draft until saved, the test runs', async () => {
    installFakeShell({
      search_credentials_set: () => null,
      kiv_client_http_post: () => ({ status: 200, body: '{"results":[{"url":"u"}]}' }),
    });
    show('providers', { localInference: true });
    fireEvent.change(screen.getByTestId('search-client-url'), {
      target: { value: 'http://192.168.1.5/s' },
    });
    expect(screen.getByTestId('search-url-warning')).toHaveTextContent('LAN');
    expect(screen.getByTestId('search-test-client')).toBeDisabled();
    fireEvent.change(screen.getByTestId('search-client-url'), {
      target: { value: `${provider.url}/s` },
    });
    expect(screen.queryByTestId('search-url-warning')).toBeNull();
    expect(get_search_settings('local').clientSearchUrl).toBe('');
    fireEvent.click(screen.getByTestId('search-test-client'));
    await waitFor(() =>
      expect(screen.getByTestId('search-test-result')).toHaveTextContent('1 result'),
    );
    fireEvent.change(screen.getByTestId('search-api-key'), { target: { value: 'secret-key-1' } });
    fireEvent.click(screen.getByTestId('search-save'));
    expect(get_search_settings('local').clientSearchUrl).toBe(`${provider.url}/s`);
    expect(window.localStorage.getItem('quorvel.search.settings.v2')).not.toContain('secret-key-1');
    expect(screen.getByTestId('search-notice')).toHaveTextContent('Saved');
  });

  it('choosing the preset fills its values', () => {
    installFakeShell({ search_credentials_set: () => null });
    show('providers');
    fireEvent.change(screen.getByTestId('search-preset'), { target: { value: 'brave' } });
    expect((screen.getByTestId('search-client-url') as HTMLInputElement).value).toContain(
      '/res/v1/web/search?q={{query}}',
    );
    expect((screen.getByTestId('search-method') as HTMLSelectElement).value).toBe('GET');
  });
});
