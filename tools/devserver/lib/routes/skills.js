// "/v1/skills": the published skills (kept in the state store), with version history.
import { randomUUID } from 'node:crypto';

import { fail, readJson } from '../http.js';

function bumpPatch(semver) {
  const [major, minor, patch] = String(semver).split('.').map((n) => Number.parseInt(n, 10) || 0);
  return `${major}.${minor}.${patch + 1}`;
}

export function register(router, ctx) {
  const all = () => ctx.store.state.skills;
  const summary = ({ history, steps, ...skill }) => skill;
  const find = (id) => all().find((s) => s.id === id) ?? null;

  function readSkill(body) {
    const title = typeof body.title === 'string' ? body.title.trim() : '';
    if (!title) fail(400, 'invalid_request', { detail: 'title required' });
    if (!Array.isArray(body.steps)) fail(400, 'invalid_request', { detail: 'steps must be a list' });
    return { title, description: typeof body.description === 'string' ? body.description : '', steps: body.steps };
  }

  router.get('/v1/skills', (req, res, { url }) => {
    const q = (url.searchParams.get('q') ?? '').trim().toLowerCase();
    const offset = Math.max(0, Number.parseInt(url.searchParams.get('offset') ?? '0', 10) || 0);
    const limit = Math.min(100, Math.max(1, Number.parseInt(url.searchParams.get('limit') ?? '20', 10) || 20));
    const matching = all().filter((s) => !q || s.title.toLowerCase().includes(q) || s.description.toLowerCase().includes(q));
    return { skills: matching.slice(offset, offset + limit).map(summary), total: matching.length };
  });

  // Full reads of a skill per signed-in user and day, reported in the quota headers.
  const DAILY_FULL_READS = 50;
  const reads = new Map();
  function countRead(req, res) {
    let user;
    try {
      user = ctx.requireUser(req);
    } catch {
      return;
    }
    const key = `${user.id}:${new Date(ctx.now()).toISOString().slice(0, 10)}`;
    const used = (reads.get(key) ?? 0) + 1;
    reads.set(key, used);
    res.setHeader('X-Skill-Detail-Quota-Limit', String(DAILY_FULL_READS));
    res.setHeader('X-Skill-Detail-Quota-Used', String(used));
    res.setHeader('X-Skill-Detail-Quota-Remaining', String(Math.max(0, DAILY_FULL_READS - used)));
  }

  router.get('/v1/skills/:id', (req, res, { params }) => {
    const skill = find(params.id);
    if (!skill) fail(404, 'not_found');
    countRead(req, res);
    const { history, ...rest } = skill;
    return { skill: rest };
  });

  router.get('/v1/skills/:id/history', (req, res, { params }) => {
    const skill = find(params.id);
    if (!skill) fail(404, 'not_found');
    return { history: skill.history };
  });

  router.post('/v1/skills', async (req) => {
    const user = ctx.requireUser(req);
    const fields = readSkill(await readJson(req));
    const now = new Date(ctx.now()).toISOString();
    const skill = { id: randomUUID(), ...fields, semver: '1.0.0', creator_id: user.id, updated_at: now, history: [] };
    skill.history.push({ version_id: randomUUID(), semver: skill.semver, created_at: now });
    ctx.store.update(() => all().push(skill));
    const { history, ...rest } = skill;
    return { skill: rest };
  });

  router.put('/v1/skills/:id', async (req, res, { params }) => {
    const user = ctx.requireUser(req);
    const skill = find(params.id);
    if (!skill) fail(404, 'not_found');
    if (skill.creator_id !== user.id) fail(403, 'forbidden', { detail: 'not your skill' });
    const fields = readSkill(await readJson(req));
    const now = new Date(ctx.now()).toISOString();
    ctx.store.update(() => {
      Object.assign(skill, fields, { semver: bumpPatch(skill.semver), updated_at: now });
      skill.history.push({ version_id: randomUUID(), semver: skill.semver, created_at: now });
    });
    const { history, ...rest } = skill;
    return { skill: rest };
  });

  router.delete('/v1/skills/:id', (req, res, { params }) => {
    const user = ctx.requireUser(req);
    const skill = find(params.id);
    if (!skill) fail(404, 'not_found');
    if (skill.creator_id !== user.id) fail(403, 'forbidden', { detail: 'not your skill' });
    ctx.store.update((s) => {
      s.skills = s.skills.filter((x) => x.id !== skill.id);
    });
    return { ok: true };
  });
}
