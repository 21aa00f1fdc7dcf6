// First-paint theme: runs before the body is parsed so the first frame already has the right
// colours. The ThemeProvider takes over once the page module runs. Kept in step with
// src/kit/theme/themeRules.ts.
(function () {
  try {
    var root = document.documentElement;
    var apply = function (theme) {
      if (theme === 'dark') root.classList.add('dark');
      else root.classList.remove('dark');
      root.setAttribute('data-theme', theme);
    };
    var read = function (key) {
      try {
        return window.localStorage.getItem(key);
      } catch {
        return null;
      }
    };
    var manual = read('quorvel.theme');
    if (manual === 'light' || manual === 'dark') {
      apply(manual);
      return;
    }
    var hour = new Date().getHours();
    var timeTheme = hour >= 7 && hour < 19 ? 'light' : 'dark';
    if (read('quorvel.os-appearance') === 'auto') {
      apply(timeTheme);
      return;
    }
    if (typeof window.matchMedia !== 'function') return;
    var systemTheme = window.matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
    if (systemTheme !== timeTheme) apply(systemTheme);
  } catch {
    // Leave the document as it is; the ThemeProvider applies the theme when it mounts.
  }
})();
