import { describe, expect, it } from 'vitest';
import { is_loopback_host, is_private_or_local_host } from './privateHosts';
import {
  assert_client_search_url,
  check_client_search_url,
  ClientSearchUrlBlockedError,
  is_fetchable_url,
} from './urlGuard';

describe('is_private_or_local_host', () => {
  it.each([
    ['localhost', true],
    ['api.localhost', true],
    ['printer.local', true],
    ['0.0.0.0', true],
    ['10.1.2.3', true],
    ['127.0.0.1', true],
    ['169.254.169.254', true],
    ['172.16.0.1', true],
    ['172.31.255.255', true],
    ['172.32.0.1', false],
    ['192.168.1.1', true],
    ['100.64.0.1', true],
    ['100.100.100.200', true],
    ['100.128.0.1', false],
    ['224.0.0.1', true],
    ['255.255.255.255', true],
    ['8.8.8.8', false],
    ['[::1]', true],
    ['::', true],
    ['fe80::1%eth0', true],
    ['fd12::1', true],
    ['::ffff:127.0.0.1', true],
    ['::ffff:7f00:1', true],
    ['::ffff:a00:1', true],
    ['::ffff:808:808', false],
    ['64:ff9b::a9fe:a9fe', true],
    ['2002:c0a8:0101::', true],
    ['2606:4700::1111', false],
    ['example.com', false],
    ['EXAMPLE.LOCAL.', true],
  ])('%s -> %s', (host, expected) => {
    expect(is_private_or_local_host(host)).toBe(expected);
  });

  it.each([
    ['localhost', true],
    ['127.9.9.9', true],
    ['[::1]', true],
    ['::ffff:127.0.0.1', true],
    ['10.0.0.1', false],
    ['example.com', false],
  ])('loopback %s -> %s', (host, expected) => {
    expect(is_loopback_host(host)).toBe(expected);
  });
});

describe('is_fetchable_url', () => {
  it.each([
    ['https://example.com/a', false, true],
    ['http://example.com:8080/', false, false],
    ['http://127.0.0.1:8080/', true, false],
    ['http://127.0.0.1/', true, true],
    ['http://127.0.0.1/', false, false],
    ['https://user:pw@example.com/', false, false],
    ['ftp://example.com/', false, false],
    ['http://10.0.0.5/', false, false],
    ['http://10.0.0.5/', true, true],
    ['http://nas.local/', false, false],
    ['http://metadata.google.internal/', false, false],
    ['http://metadata.google.internal/', true, true],
    ['http://[::ffff:169.254.169.254]/', false, false],
    ['http://100.100.100.200/latest', false, false],
    ['http://2130706433/', false, false],
    ['http://0x7f.1/', false, false],
    ['not a url', false, false],
  ])('%s (private %s) -> %s', (url, allowPrivate, expected) => {
    expect(is_fetchable_url(url, allowPrivate)).toBe(expected);
  });
});

describe('check_client_search_url', () => {
  it.each([
    ['', 'POST', 'empty'],
    ['   ', 'GET', 'empty'],
    ['/api/brave-search?q={{query}}', 'GET', null],
    ['http://127.0.0.1:9000/search', 'POST', null],
    ['http://localhost:9000/search?q={{query}}', 'GET', null],
    ['//evil.example/x', 'GET', 'invalid_url'],
    ['http://example.com:70000/', 'POST', 'invalid_url'],
    ['http://192.168.1.20/search', 'POST', 'blocked_host'],
    ['http://100.64.1.1/search', 'POST', 'blocked_host'],
    ['http://[::ffff:192.168.1.20]/search', 'POST', 'blocked_host'],
    ['http://metadata.google.internal/', 'POST', 'blocked_host'],
    ['file:///etc/passwd', 'GET', 'scheme_not_allowed'],
    ['https://u:p@api.example.com/', 'POST', 'credentials_in_url'],
    ['https://api.search.example/res/v1/web/search?q={{query}}&k={{apiKey}}', 'GET', null],
    ['https://api.search.example/{{query}}', 'POST', null],
  ])('%s %s -> %s', (url, method, reason) => {
    const check = check_client_search_url(url, method);
    if (reason === null) expect(check.ok).toBe(true);
    else expect(check).toEqual({ ok: false, reason });
  });

  it('throws the named error with the reason', () => {
    expect(() => assert_client_search_url('http://10.0.0.1/', 'GET')).toThrowError(
      'client_search_url_blocked:blocked_host',
    );
    try {
      assert_client_search_url('', 'GET');
    } catch (error) {
      expect(error).toBeInstanceOf(ClientSearchUrlBlockedError);
      expect((error as ClientSearchUrlBlockedError).name).toBe('ClientSearchUrlBlockedError');
      expect((error as ClientSearchUrlBlockedError).reason).toBe('empty');
    }
  });
});
