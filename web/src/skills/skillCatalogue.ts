// The skill catalogue client: every call goes through requestSkillApi, which names the call
// in its failure texts and reads the daily full-read quota from the reply headers.
import { getStoredAccessToken } from '@/auth/tokenStorage';
import { apiUrl } from '@/gateway/apiBase';
import { describeRequestFailure } from '@/gateway/requestFailure';
import type { CatalogueSkill, SkillDraftForm } from './skillDraftForm';
import { toSkillPayload } from './skillDraftForm';

export class ArbelloApiError extends Error {
  readonly code: string;
  readonly status: number;

  constructor(code: string, message: string, status: number) {
    super(message);
    this.name = 'ArbelloApiError';
    this.code = code;
    this.status = status;
  }
}

export interface SkillQuota {
  limit: number;
  used: number;
  remaining: number;
}

export interface SkillListReply {
  skills: CatalogueSkill[];
  total: number;
}

export interface SkillVersion {
  version_id: string;
  semver: string;
  created_at: string;
}

export interface SkillReply<T> {
  body: T;
  quota: SkillQuota | null;
}

/** The quota of a reply: all three headers, as numbers, or none. */
export function readSkillQuota(headers: Headers): SkillQuota | null {
  const limit = headers.get('X-Skill-Detail-Quota-Limit');
  const used = headers.get('X-Skill-Detail-Quota-Used');
  const remaining = headers.get('X-Skill-Detail-Quota-Remaining');
  if (limit === null || used === null || remaining === null) return null;
  return { limit: Number(limit), used: Number(used), remaining: Number(remaining) };
}

async function failureOf(label: string, response: Response): Promise<ArbelloApiError> {
  const text = await response.text().catch(() => '');
  let code = 'request_failed';
  let detail: string;
  try {
    const body = JSON.parse(text) as { error?: unknown; detail?: unknown } | null;
    if (body && typeof body.error === 'string' && body.error !== '') code = body.error;
    detail =
      body && typeof body.detail === 'string' && body.detail !== ''
        ? body.detail
        : response.statusText;
  } catch {
    detail = text === '' ? response.statusText : text.slice(0, 200);
  }
  return new ArbelloApiError(code, `${label}: ${detail}`, response.status);
}

export async function requestSkillApi<T>(
  label: string,
  path: string,
  init: RequestInit = {},
): Promise<SkillReply<T>> {
  const headers: Record<string, string> = { Accept: 'application/json' };
  const token = getStoredAccessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  Object.assign(headers, init.headers as Record<string, string> | undefined);
  let response: Response;
  try {
    response = await fetch(apiUrl(path), { ...init, headers });
  } catch (error) {
    throw new Error(describeRequestFailure(label, error));
  }
  const quota = readSkillQuota(response.headers);
  if (!response.ok) throw await failureOf(label, response);
  return { body: (await response.json()) as T, quota };
}

const JSON_BODY = { 'Content-Type': 'application/json' };

export function listSkills(query: {
  offset: number;
  limit: number;
  q?: string;
}): Promise<SkillReply<SkillListReply>> {
  const params = new URLSearchParams();
  params.set('offset', String(query.offset));
  params.set('limit', String(query.limit));
  const q = query.q?.trim();
  if (q) params.set('q', q);
  return requestSkillApi<SkillListReply>('List skills', `/v1/skills?${params.toString()}`);
}

export async function getSkill(
  id: string,
): Promise<{ skill: CatalogueSkill; quota: SkillQuota | null }> {
  const reply = await requestSkillApi<{ skill: CatalogueSkill }>('Get skill', `/v1/skills/${id}`);
  return { skill: reply.body.skill, quota: reply.quota };
}

export async function getSkillHistory(
  id: string,
): Promise<{ history: SkillVersion[]; quota: SkillQuota | null }> {
  const reply = await requestSkillApi<{ history?: SkillVersion[] }>(
    'Skill history',
    `/v1/skills/${id}/history`,
  );
  return { history: reply.body.history ?? [], quota: reply.quota };
}

export async function createSkill(form: SkillDraftForm): Promise<CatalogueSkill> {
  const reply = await requestSkillApi<{ skill: CatalogueSkill }>('Create skill', '/v1/skills', {
    method: 'POST',
    headers: JSON_BODY,
    body: JSON.stringify(toSkillPayload(form)),
  });
  return reply.body.skill;
}

export async function updateSkill(id: string, form: SkillDraftForm): Promise<CatalogueSkill> {
  const reply = await requestSkillApi<{ skill: CatalogueSkill }>(
    'Update skill',
    `/v1/skills/${id}`,
    { method: 'PUT', headers: JSON_BODY, body: JSON.stringify(toSkillPayload(form)) },
  );
  return reply.body.skill;
}

export async function deleteSkill(id: string): Promise<void> {
  await requestSkillApi<unknown>('Delete skill', `/v1/skills/${id}`, {
    method: 'DELETE',
    headers: JSON_BODY,
  });
}

/** The text the sheet's error line shows for a failure. */
export function skillErrorMessage(failure: unknown): string {
  if (failure instanceof ArbelloApiError) {
    if (failure.code === 'compliance_restricted')
      return 'This skill is not available in your region.';
    if (failure.code === 'sign_in_required')
      return 'Sign in to view full skill content or use skills in chat.';
    return failure.message;
  }
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
