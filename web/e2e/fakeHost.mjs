// Injected before the page's scripts, in place of the desktop shell's bridge: answers the few
// host commands the page calls at start and records every call in window.__hostCalls.
export function fakeHostScript() {
  window.__hostCalls = [];
  // These cases look at the frame itself, so the first-run introduction counts as finished.
  localStorage.setItem('quorvel.userIntro.completed', '1');
  window.__QUORVEL_DESKTOP__ = true;
  window.__QUORVEL_SHELL__ = {
    invoke(cmd, args = {}) {
      window.__hostCalls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      if (cmd === 'desktop_open_external_http_url') return Promise.resolve(null);
      if (cmd === 'desktop_append_diagnostics_line') return Promise.resolve(null);
      // A configured chat folder with no chats, so the application's screens open.
      if (cmd === 'desktop_get_chat_root') return Promise.resolve('/home/user/Quorvel');
      if (cmd === 'desktop_list_chat_summaries') return Promise.resolve([]);
      if (cmd === 'desktop_list_chat_summary_page')
        return Promise.resolve({ summaries: [], offset: 0, next: null });
      if (cmd === 'auth_get_access_token' || cmd === 'auth_get_refresh_token')
        return Promise.resolve(null);
      return Promise.reject(`Command ${cmd} not found`);
    },
    createChannel() {
      return { id: 1, toJSON: () => '__CHANNEL__:1', close() {} };
    },
  };
}
