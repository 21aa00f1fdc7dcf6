// Marks the root element in the Linux desktop window before the first paint, so the page's text
// uses the system's interface font (and, for Chinese and other scripts, whatever the system's
// font configuration picks) instead of looking up each family of the long stack the other
// platforms use, a look-up that delays the window's first layout. Elsewhere this does nothing.
(function () {
  try {
    var desktop = typeof window.__QUORVEL_SHELL__ !== 'undefined' || !!window.__QUORVEL_DESKTOP__;
    if (desktop && /Linux/.test(navigator.platform || navigator.userAgent)) {
      document.documentElement.setAttribute('data-linux-window', '');
    }
  } catch {
    // The long stack stays; it shows the same text.
  }
})();
