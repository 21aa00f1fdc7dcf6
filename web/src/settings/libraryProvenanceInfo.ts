// Where the two security libraries the client carries come from: versions, commit, library hash
// and the pages that publish them. Build settings (VITE_QUORVEL_KIV_* / VITE_QUORVEL_BRANTEL_*)
// fill them at build time; a value the build does not set is left out of the About panel.
export interface ProvenanceRow {
  labelKey: string;
  value: string;
}

export interface ProvenanceLink {
  labelKey: string;
  url: string;
}

export interface LibraryProvenanceInfo {
  titleKey: string;
  hintKey: string;
  rows: readonly ProvenanceRow[];
  links: readonly ProvenanceLink[];
}

type Env = Record<string, string | undefined>;

function setting(env: Env, name: string): string {
  return (env[name] ?? '').trim();
}

export function shortCommit(commit: string): string {
  return commit ? `${commit.slice(0, 12)}…` : '';
}

function packageLabel(name: string, version: string): string {
  if (!name) return '';
  return version ? `${name}@${version}` : name;
}

function present<T extends { value?: string; url?: string }>(entries: T[]): T[] {
  return entries.filter((entry) => (entry.value ?? entry.url ?? '') !== '');
}

export function kivProvenance(env: Env): LibraryProvenanceInfo {
  const s = (name: string) => setting(env, `VITE_QUORVEL_KIV_${name}`);
  return {
    titleKey: 'settings.kivOpenSource',
    hintKey: 'settings.kivOpenSourceHint',
    rows: present([
      { labelKey: 'settings.kivVersion', value: s('VERSION') },
      { labelKey: 'settings.kivNativePackage', value: s('NATIVE_PACKAGE_VERSION') },
      {
        labelKey: 'settings.kivWebPackage',
        value: packageLabel(s('WEB_PACKAGE'), s('WEB_PACKAGE_VERSION')),
      },
      { labelKey: 'settings.kivGit', value: shortCommit(s('GIT_COMMIT')) },
      { labelKey: 'settings.kivFfiHash', value: s('FFI_SHA256') },
    ]),
    links: present([
      { labelKey: 'settings.kivViewGithub', url: s('REPOSITORY_URL') },
      { labelKey: 'settings.kivViewRelease', url: s('RELEASE_URL') },
      { labelKey: 'settings.kivViewWebPackage', url: s('WEB_PACKAGE_URL') },
      { labelKey: 'settings.kivViewNativePackage', url: s('NATIVE_PACKAGE_URL') },
    ]),
  };
}

export function brantelProvenance(env: Env): LibraryProvenanceInfo {
  const s = (name: string) => setting(env, `VITE_QUORVEL_BRANTEL_${name}`);
  return {
    titleKey: 'settings.brantelOpenSource',
    hintKey: 'settings.brantelOpenSourceHint',
    rows: present([
      { labelKey: 'settings.brantelVersion', value: s('VERSION') },
      {
        labelKey: 'settings.brantelWebPackage',
        value: packageLabel(s('WEB_PACKAGE'), s('WEB_PACKAGE_VERSION')),
      },
      {
        labelKey: 'settings.brantelServerPackage',
        value: packageLabel(s('SERVER_PACKAGE'), s('SERVER_PACKAGE_VERSION')),
      },
      { labelKey: 'settings.brantelGit', value: shortCommit(s('GIT_COMMIT')) },
      { labelKey: 'settings.brantelLibHash', value: s('LIB_SHA256') },
    ]),
    links: present([
      { labelKey: 'settings.brantelViewGithub', url: s('REPOSITORY_URL') },
      { labelKey: 'settings.brantelViewRelease', url: s('RELEASE_URL') },
      { labelKey: 'settings.brantelViewWebPackage', url: s('WEB_PACKAGE_URL') },
      { labelKey: 'settings.brantelViewServerPackage', url: s('SERVER_PACKAGE_URL') },
    ]),
  };
}
