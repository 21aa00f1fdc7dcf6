// "/v1/scheduled-tasks": the signed-in user's scheduled tasks (kept in the state store). A task
// whose time has come is run when its owner next lists the tasks: it completes with a short
// scripted result that names the task and counts the context messages it was sent.
import { randomUUID } from 'node:crypto';

import { fail, readJson } from '../http.js';

const FREE_MAX_PER_24H = 3;

export function register(router, ctx) {
  const mine = (userId) => ctx.store.state.scheduledTasks.filter((t) => t.userId === userId);
  const publicTask = ({ userId, contextMessages, ...task }) => task;

  // Completes every pending task of the user that is due; each task runs once.
  const runDue = (userId) => {
    const due = mine(userId).filter((t) => t.status === 'pending' && t.scheduledAt <= ctx.now());
    if (due.length === 0) return;
    ctx.store.update(() => {
      for (const task of due) {
        task.status = 'completed';
        task.completedAt = ctx.now();
        task.updatedAt = ctx.now();
        task.resultContent = `Result of "${task.title}" over ${task.contextMessages.length} context message(s).`;
      }
    });
  };

  router.get('/v1/scheduled-tasks/config', (req) => {
    const user = ctx.requireUser(req);
    const recent = mine(user.id).filter((t) => t.createdAt > ctx.now() - 24 * 3600 * 1000).length;
    const canSchedule = user.accountTier !== 'free' || recent < FREE_MAX_PER_24H;
    return {
      policy: {
        canSchedule,
        scheduleBlockReason: canSchedule ? null : 'schedule_quota_exceeded',
        canRunNow: true,
        runBlockReason: null,
        schedulesLast24h: recent,
        freeMaxSchedulesPer24h: FREE_MAX_PER_24H,
      },
    };
  });

  router.get('/v1/scheduled-tasks', (req) => {
    const user = ctx.requireUser(req);
    runDue(user.id);
    return { tasks: mine(user.id).map(publicTask) };
  });

  router.post('/v1/scheduled-tasks', async (req) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    if (typeof body.chatId !== 'string' || !body.task || typeof body.scheduledAt !== 'number') fail(400, 'invalid_request');
    const task = {
      // Every run is a task of its own: the definition id the page sends is not the task's id.
      id: randomUUID(),
      definitionId: typeof body.task.id === 'string' ? body.task.id : null,
      userId: user.id,
      chatId: body.chatId,
      title: body.task.title ?? '',
      status: 'pending',
      scheduledAt: body.scheduledAt,
      createdAt: ctx.now(),
      updatedAt: ctx.now(),
      completedAt: null,
      lastError: null,
      resultContent: null,
      deferReason: null,
      contextMessages: Array.isArray(body.contextMessages) ? body.contextMessages : [],
    };
    ctx.store.update((s) => s.scheduledTasks.push(task));
    return { task: publicTask(task) };
  });

  router.patch('/v1/scheduled-tasks/:id', async (req, res, { params }) => {
    const user = ctx.requireUser(req);
    const body = await readJson(req);
    const task = mine(user.id).find((t) => t.id === params.id);
    if (!task) fail(404, 'not_found');
    ctx.store.update(() => {
      if (Array.isArray(body.contextMessages)) task.contextMessages = body.contextMessages;
      task.updatedAt = ctx.now();
    });
    return { task: publicTask(task) };
  });
}
