// Values fixed when the page is built. Each may be overridden through the build environment
// (VITE_QUORVEL_*); a missing or empty value reads as the default below. The default API base
// is the local development gateway, so `make run` talks to it out of the box; a release build
// sets the public https base. On the desktop the host's base of this run comes first.
import { DEFAULT_HUMAN_VERIFICATION_ORIGIN } from '@/shell/documentPolicy';
import { hostSettings } from '@/shell/hostSettings';

export interface BuildSettings {
  apiBase: string;
  globalApiBase: string;
  cnApiBase: string;
  euApiBase: string;
  appVersion: string;
  platformVersion: string;
  clientRevision: string;
  versionCode: string;
  appBuild: string;
  taskModel: string;
  /** Origin of the human-verification challenge service (script and frame). */
  humanVerificationOrigin: string;
  /** The maker's Chinese-language blog, named in the built-in weekly task prompts. */
  zhBlogUrl: string;
  /** The page that offers the desktop app (the hosted page's download link). */
  downloadUrl: string;
}

export const DEFAULT_BUILD_SETTINGS: BuildSettings = {
  apiBase: 'http://127.0.0.1:8787',
  globalApiBase: '',
  cnApiBase: '',
  euApiBase: '',
  appVersion: '0.29.2',
  platformVersion: '0.29.0',
  clientRevision: '2',
  versionCode: '29000002',
  appBuild: '29000002',
  taskModel: 'google/gemma-4-E4B-it',
  humanVerificationOrigin: DEFAULT_HUMAN_VERIFICATION_ORIGIN,
  zhBlogUrl: 'https://quorvel.example/zh/blog/',
  downloadUrl: 'https://quorvel.ai/download',
};

function fromEnv(): Partial<BuildSettings> {
  const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
  const pick = (name: string) => {
    const value = env[`VITE_QUORVEL_${name}`];
    return typeof value === 'string' && value.trim() ? value : undefined;
  };
  const out: Partial<BuildSettings> = {};
  const set = (key: keyof BuildSettings, name: string) => {
    const value = pick(name);
    if (value !== undefined) out[key] = value;
  };
  set('apiBase', 'API_BASE');
  set('globalApiBase', 'GLOBAL_API_BASE');
  set('cnApiBase', 'CN_API_BASE');
  set('euApiBase', 'EU_API_BASE');
  set('appVersion', 'APP_VERSION');
  set('platformVersion', 'PLATFORM_VERSION');
  set('clientRevision', 'CLIENT_REVISION');
  set('versionCode', 'VERSION_CODE');
  set('appBuild', 'APP_BUILD');
  set('taskModel', 'TASK_MODEL');
  set('humanVerificationOrigin', 'HUMAN_VERIFICATION_ORIGIN');
  set('zhBlogUrl', 'ZH_BLOG_URL');
  set('downloadUrl', 'DOWNLOAD_URL');
  return out;
}

let overrides: Partial<BuildSettings> | null = null;

/**
 * The gateway base of this run when the host names one, or the one a hosted build carries
 * (see shell/hostSettings).
 */
function fromHost(): Partial<BuildSettings> {
  const apiBase = hostSettings().apiBase;
  return apiBase ? { apiBase } : {};
}

export function buildSettings(): BuildSettings {
  return { ...DEFAULT_BUILD_SETTINGS, ...fromEnv(), ...fromHost(), ...(overrides ?? {}) };
}

/** Tests replace single settings with it; null restores the built values. */
export function overrideBuildSettingsForTests(next: Partial<BuildSettings> | null): void {
  overrides = next;
}
