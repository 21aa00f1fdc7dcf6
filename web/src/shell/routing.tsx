// The page's router. Every screen imports routing from here, never from the library underneath,
// so the address, navigation and route table read the same wherever they are used.
import {
  Children,
  createContext,
  Fragment,
  isValidElement,
  startTransition,
  useContext,
  useLayoutEffect,
  useState,
  type AnchorHTMLAttributes,
  type FunctionComponent,
  type ReactElement,
  type ReactNode,
  type Ref,
} from 'react';
import {
  Link as LibraryLink,
  matchRoute,
  Redirect,
  Route as LibraryRoute,
  Router,
  useLocation as useMatchedPath,
  useRouter,
  type Match,
  type Parser,
} from 'wouter';

export { useParams } from 'wouter';

export interface RouterLocation {
  pathname: string;
  search: string;
  hash: string;
  /** What the navigation that led here carried; null when it carried nothing. */
  state: unknown;
}

export interface NavigateOptions {
  replace?: boolean;
  state?: unknown;
}

export type NavigateFunction = (to: string, options?: NavigateOptions) => void;

/** Where the router reads the address and how it moves it. */
interface LocationSource {
  subscribe(onChange: () => void): () => void;
  current(): RouterLocation;
  navigate: NavigateFunction;
}

const SourceContext = createContext<LocationSource | null>(null);

function useSource(): LocationSource {
  const source = useContext(SourceContext);
  if (!source) throw new Error('routing used outside a router');
  return source;
}

// The library wraps history.pushState and replaceState so that they fire these events too.
const ADDRESS_EVENTS = ['popstate', 'pushState', 'replaceState', 'hashchange'];

function createBrowserSource(): LocationSource {
  let last: RouterLocation | null = null;
  return {
    subscribe(onChange) {
      for (const name of ADDRESS_EVENTS) window.addEventListener(name, onChange);
      return () => {
        for (const name of ADDRESS_EVENTS) window.removeEventListener(name, onChange);
      };
    },
    current() {
      const { pathname, search, hash } = window.location;
      const state: unknown = window.history.state ?? null;
      if (
        last?.pathname !== pathname ||
        last.search !== search ||
        last.hash !== hash ||
        last.state !== state
      )
        last = { pathname, search, hash, state };
      return last;
    },
    navigate(to, options) {
      window.history[options?.replace ? 'replaceState' : 'pushState'](
        options?.state ?? null,
        '',
        to,
      );
    },
  };
}

function createMemorySource(start: string): LocationSource {
  const listeners = new Set<() => void>();
  const locate = (to: string, state: unknown, from = '/'): RouterLocation => {
    const url = new URL(to, `http://memory${from}`);
    return { pathname: url.pathname, search: url.search, hash: url.hash, state };
  };
  let location = locate(start, null);
  return {
    subscribe(onChange) {
      listeners.add(onChange);
      return () => listeners.delete(onChange);
    },
    current: () => location,
    navigate(to, options) {
      location = locate(to, options?.state ?? null, location.pathname);
      for (const listener of listeners) listener();
    },
  };
}

const LocationContext = createContext<RouterLocation | null>(null);

export function useLocation(): RouterLocation {
  const location = useContext(LocationContext);
  if (!location) throw new Error('routing used outside a router');
  return location;
}

// What the library asks for its matching and links: the path shown, and how to move.
function useLibraryLocation(): [string, NavigateFunction] {
  return [useLocation().pathname, useSource().navigate];
}

/**
 * Keeps the address drawn in state. A move is drawn as a transition, so the screen shown stays
 * until the next one has its script, instead of blanking while a page loads.
 */
function RouterOver({ source, children }: { source: LocationSource; children: ReactNode }) {
  const [location, setLocation] = useState(source.current);
  useLayoutEffect(() => {
    const follow = () => startTransition(() => setLocation(source.current()));
    follow();
    return source.subscribe(follow);
  }, [source]);
  return (
    <SourceContext.Provider value={source}>
      <LocationContext.Provider value={location}>
        <Router hook={useLibraryLocation}>{children}</Router>
      </LocationContext.Provider>
    </SourceContext.Provider>
  );
}

let browserSource: LocationSource | null = null;

/** Routes by the window's address and history. */
export function BrowserRouter({ children }: { children: ReactNode }) {
  browserSource ??= createBrowserSource();
  return <RouterOver source={browserSource}>{children}</RouterOver>;
}

/** Routes by an address kept in memory, starting at the last of `initialEntries` (tests). */
export function MemoryRouter({
  initialEntries = ['/'],
  children,
}: {
  initialEntries?: string[];
  children: ReactNode;
}) {
  const [source] = useState(() => createMemorySource(initialEntries.at(-1) ?? '/'));
  return <RouterOver source={source}>{children}</RouterOver>;
}

export function useNavigate(): NavigateFunction {
  return useSource().navigate;
}

const addressOf = ({ pathname, search, hash }: RouterLocation) => `${pathname}${search}${hash}`;

export type LinkProps = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href'> & {
  to: string;
  replace?: boolean;
  state?: unknown;
  ref?: Ref<HTMLAnchorElement>;
};

/** An in-page link; following it to the address already shown replaces the entry. */
export function Link({ to, replace, ...rest }: LinkProps) {
  const here = useLocation();
  return <LibraryLink to={to} replace={replace ?? addressOf(here) === to} {...rest} />;
}

/** Moves to `to` as soon as it is drawn. */
export function Navigate({ to, replace, state }: { to: string } & NavigateOptions) {
  return <Redirect to={to} replace={replace} state={state} />;
}

export interface RouteProps {
  /** Absent on a layout route, whose element draws the matching child through `Outlet`. */
  path?: string;
  element?: ReactNode;
  children?: ReactNode;
}

/** One row of a `Routes` table; `Routes` reads it, it draws nothing itself. */
export function Route(_props: RouteProps): null {
  return null;
}

const OutletContext = createContext<ReactNode>(null);

/** Where a layout route draws its matched child. */
export function Outlet() {
  return <>{useContext(OutletContext)}</>;
}

// The library's route also takes a match made by its caller (its own switch does that); its
// types leave the prop out.
const MatchedRoute = LibraryRoute as unknown as FunctionComponent<{
  match: Match;
  children: ReactNode;
}>;

interface Found {
  element: ReactNode;
  layouts: ReactNode[];
  match: Match;
}

function routeRows(children: ReactNode): ReactElement<RouteProps>[] {
  const rows: ReactElement<RouteProps>[] = [];
  Children.forEach(children, (child) => {
    if (!isValidElement<RouteProps>(child)) return;
    if (child.type === Fragment) rows.push(...routeRows(child.props.children));
    else rows.push(child);
  });
  return rows;
}

function findRoute(children: ReactNode, parser: Parser, pathname: string): Found | null {
  for (const { props } of routeRows(children)) {
    if (props.path === undefined) {
      const inner = findRoute(props.children, parser, pathname);
      if (inner) return { ...inner, layouts: [props.element, ...inner.layouts] };
      continue;
    }
    const match = matchRoute(parser, props.path, pathname);
    if (match[0]) return { element: props.element, layouts: [], match };
  }
  return null;
}

/** Draws the first row, in order, whose path matches the address ("*" matches any). */
export function Routes({ children }: { children: ReactNode }) {
  const [pathname] = useMatchedPath();
  const { parser } = useRouter();
  const found = findRoute(children, parser, pathname);
  if (!found) return null;
  const drawn = found.layouts.reduceRight<ReactNode>(
    (inner, layout) => <OutletContext.Provider value={inner}>{layout}</OutletContext.Provider>,
    found.element,
  );
  return <MatchedRoute match={found.match}>{drawn}</MatchedRoute>;
}
