import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { AuthUser } from '@/auth/authTypes';
import { installFakeGateway, json, type GatewayRequest } from '@/testing/fakeGateway';
import { renderWithProviders } from '@/testing/renderWithProviders';
import type { CatalogueSkill, PendingSkill } from './skillDraftForm';
import { SkillsSheet, type SkillsSheetSeed } from './SkillsSheet';

function catalogue(initial: CatalogueSkill[]) {
  const skills = [...initial];
  const gateway = installFakeGateway({
    'GET /v1/skills': () => json({ skills, total: skills.length }),
    'POST /v1/skills': (r: GatewayRequest) => {
      const skill = {
        ...(r.body as object),
        id: 'new-1',
        semver: '1.0.0',
        creator_id: 'u1',
        updated_at: '2025-01-02T00:00:00Z',
      } as CatalogueSkill;
      skills.push(skill);
      return json({ skill });
    },
    'GET /v1/skills/new-1': () => json({ skill: skills.find((s) => s.id === 'new-1') }),
    'GET /v1/skills/new-1/history': () =>
      json({
        history: [{ version_id: 'v1', semver: '1.0.0', created_at: '2025-01-02T00:00:00Z' }],
      }),
    'GET /v1/skills/s1': () =>
      new Response(JSON.stringify({ skill: skills[0] }), {
        headers: {
          'X-Skill-Detail-Quota-Limit': '50',
          'X-Skill-Detail-Quota-Used': '4',
          'X-Skill-Detail-Quota-Remaining': '46',
        },
      }),
    'GET /v1/skills/s1/history': () => json({ history: [] }),
  });
  return { skills, gateway };
}

const published: CatalogueSkill = {
  id: 's1',
  title: 'Triage mail',
  description: 'Sort the inbox',
  steps: ['Read', 'Label'],
  semver: '1.2.0',
  creator_id: 'someone',
  updated_at: '2025-01-01T00:00:00Z',
};

const user = { id: 'u1', username: 'ada' } as AuthUser;

function renderSheet(props: { seed?: SkillsSheetSeed | null; signedIn?: boolean } = {}) {
  const attach = vi.fn<(skill: PendingSkill) => void>();
  const consumed = vi.fn();
  renderWithProviders(
    <SkillsSheet
      open
      onOpenChange={() => undefined}
      onAttachSkill={attach}
      seedRequest={props.seed ?? null}
      onSeedConsumed={consumed}
    />,
    { auth: props.signedIn === false ? {} : { user, accessToken: 't' } },
  );
  return { attach, consumed };
}

describe('SkillsSheet', () => {
  it('signed in: new skill, automatic draft, publish, then the detail', async () => {
    const { gateway } = catalogue([published]);
    renderSheet();
    expect(await screen.findByText('Triage mail')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'New skill' }));
    await userEvent.type(screen.getByPlaceholderText('Skill title'), 'Ship');
    expect(JSON.parse(sessionStorage.getItem('quorvel.skill-draft.v1:new')!)).toMatchObject({
      title: 'Ship',
    });
    expect(screen.getByRole('button', { name: 'Publish to Arbello' })).toBeDisabled();
    await userEvent.type(screen.getByPlaceholderText(/Step 1/), 'Build{enter}Tag');
    await userEvent.click(screen.getByRole('button', { name: 'Publish to Arbello' }));
    expect(await screen.findByText('Published on Arbello · v1.0.0')).toBeInTheDocument();
    const post = gateway.requests.find((r) => r.method === 'POST')!;
    expect(post.body).toEqual({ title: 'Ship', description: '', steps: ['Build', 'Tag'] });
    expect(sessionStorage.getItem('quorvel.skill-draft.v1:new')).toBeNull();
    expect(screen.getByRole('button', { name: 'Edit draft' })).toBeInTheDocument();
  });

  it('a catalogue skill: quota line, use in chat as a published skill', async () => {
    catalogue([published]);
    const { attach } = renderSheet();
    await userEvent.click(await screen.findByText('Triage mail'));
    expect(await screen.findByText('Full reads today: 4 / 50')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Use in chat' }));
    expect(attach).toHaveBeenCalledWith({
      kind: 'published',
      id: 's1',
      title: 'Triage mail',
      description: 'Sort the inbox',
      steps: ['Read', 'Label'],
      semver: '1.2.0',
    });
  });

  it('signed out: the entry shows its summary and the sign-in prompt without a request', async () => {
    const { gateway } = catalogue([published]);
    renderSheet({ signedIn: false });
    await userEvent.click(await screen.findByText('Triage mail'));
    expect(
      screen.getByText('Sign in to view steps and use this skill in chat.'),
    ).toBeInTheDocument();
    expect(gateway.count('GET /v1/skills/s1')).toBe(0);
  });

  it('a seed opens the editor with the draft, saves it at once, and can go to chat as a draft', async () => {
    catalogue([]);
    const seed = {
      nonce: 1,
      draft: { title: 'From chat', description: 'd', stepsText: 'one\ntwo' },
    };
    const { attach, consumed } = renderSheet({ seed });
    expect(await screen.findByDisplayValue('From chat')).toBeInTheDocument();
    await waitFor(() => expect(consumed).toHaveBeenCalled());
    expect(JSON.parse(sessionStorage.getItem('quorvel.skill-draft.v1:new')!)).toMatchObject({
      title: 'From chat',
    });
    await userEvent.click(screen.getByRole('button', { name: 'Use draft in chat' }));
    expect(attach).toHaveBeenCalledWith({
      kind: 'draft',
      title: 'From chat',
      description: 'd',
      steps: ['one', 'two'],
      draftKey: 'new',
    });
  });
});
