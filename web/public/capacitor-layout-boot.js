// Marks the root element on the native mobile build before the first paint. On the desktop
// and on the hosted web there is no mobile shell object and this does nothing.
(function () {
  try {
    var shell = window.Capacitor;
    if (!shell) return;
    var native = typeof shell.isNativePlatform === 'function' ? !!shell.isNativePlatform() : false;
    var platform = typeof shell.getPlatform === 'function' ? String(shell.getPlatform()) : '';
    if (!native && platform !== 'ios' && platform !== 'android') return;
    var root = document.documentElement;
    root.setAttribute('data-capacitor-native', '');
    if (platform === 'ios') root.setAttribute('data-capacitor-ios', '');
  } catch {
    // Whatever was set so far stays; the viewport handling sets the attributes again later.
  }
})();
