// Lets code outside the view tree navigate with the router while the bridge is mounted.
export interface RouterNavigateOptions {
  replace?: boolean;
  state?: unknown;
}

export type RouterNavigate = (path: string, options?: RouterNavigateOptions) => void;

let registered: RouterNavigate | null = null;

export function registerRouterNavigate(navigate: RouterNavigate | null): void {
  registered = navigate;
}

export function getRouterNavigate(): RouterNavigate | null {
  return registered;
}

/** Navigates through the router when it is reachable, else by a full page load. */
export function navigateTo(path: string, options?: RouterNavigateOptions): void {
  if (registered) registered(path, options);
  else window.location.assign(path);
}
