// Model choice in the real window against the development gateway: in confidential mode the
// model picker offers the engine's chat models (the task, guard and embedding models left out,
// vision models marked), the user picks a vision model and sends text with a picture, the
// engine gets the picture under that model, and its Markdown reply shows a highlighted code
// block while the markup in it stays inert. A picture sent to a model without vision asks
// first: the user may switch to the vision model or send the text alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  AppWindow,
  devServerAvailable,
  devServerUser,
  lastEngineChatRequest,
  loadPageFixtures,
  makeHome,
  startAppOnGateway,
  startSignedInDevServer,
} from './harness.mjs';
import { AccountPage } from './accountPage.mjs';

const source = process.env.QUORVEL_SOURCE_DIR;
const ready = devServerAvailable(source);

const PICKER = '[data-testid="model-picker-select"]';
const CHAT_LABEL = 'quorvel-dev-chat (Quorvel)';
const VISION_LABEL = 'quorvel-dev-vision (Quorvel) · vision';

let server;
let home;
let app;
let page;

class ModelChoicePage extends AccountPage {
  pickerLabels() {
    return this.session.execute(`return [...document.querySelector('${PICKER}').options].map((o) => o.textContent);`);
  }

  chosenLabel() {
    return this.session.execute(
      `const s = document.querySelector('${PICKER}'); return s.options[s.selectedIndex]?.textContent ?? null;`,
    );
  }

  /** Picks the picker's option with this label as a user's choice does: value set, change fired. */
  async chooseModel(label) {
    await this.session.execute(
      `const s = document.querySelector('${PICKER}');
       const option = [...s.options].find((o) => o.textContent === arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, option.value);
       s.dispatchEvent(new Event('change', { bubbles: true }));`,
      [label],
    );
    await this.session.waitFor(
      `const s = document.querySelector('${PICKER}'); return s.options[s.selectedIndex]?.textContent === ${JSON.stringify(label)};`,
    );
  }

  async attachPicture() {
    const before = await this.count('[data-testid="pending-attachment"]');
    await this.click('[data-testid="composer-attach"]');
    await this.session.waitFor(
      `return document.querySelectorAll('[data-testid="pending-attachment"]').length === ${before + 1};`,
      60000,
    );
  }

  count(selector) {
    return this.session.execute('return document.querySelectorAll(arguments[0]).length;', [selector]);
  }

  /** Starts a send; the reply is awaited with `reply` (a vision question may come first). */
  async startSend(text) {
    this.repliesBefore = await this.count('[data-testid="chat-message"][data-role="assistant"]');
    await this.fill('[data-testid="composer-input"]', text);
    await this.click('[data-testid="composer-send"]');
  }

  /** Runs a wait; when it fails, logs what the chat shows and what reached the engine. */
  async describeOnFailure(wait) {
    try {
      return await wait();
    } catch (error) {
      const shown = await this.session
        .execute(
          `return [...document.querySelectorAll('[data-testid="chat-message"]')]
             .map((m) => m.dataset.role + ': ' + m.textContent.slice(0, 200));`,
        )
        .catch((e) => `(page not readable: ${e.message})`);
      const engine = (await (await fetch(`${server.url}/__devserver/engine-log`)).json()).entries;
      console.log('chat shows:', JSON.stringify(shown));
      console.log('engine got:', JSON.stringify(engine.map((e) => [e.conversationId, e.model, e.pictures])));
      throw error;
    }
  }

  /** Waits for the reply to the last send to finish; resolves its message element's test view. */
  reply() {
    return this.describeOnFailure(() => this.session.waitFor(
      `const replies = document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]');
       const last = replies[replies.length - 1];
       if (replies.length <= ${this.repliesBefore} || document.querySelector('[data-testid="composer-stop"]')) return null;
       if (last.dataset.streaming !== 'false') return null;
       return { text: last.querySelector('[data-testid="chat-message-body"]').textContent };`,
      120000,
    ));
  }

  /** Answers the app's next question about the pictures after checking its text. */
  async answerQuestion(expected, accept) {
    const dialog = '[data-testid="app-confirm-dialog"]';
    // The question's text as written (its line breaks are drawn by the paragraph's style).
    const text = await this.describeOnFailure(() => this.session.waitFor(
      `return document.querySelector('${dialog} p')?.textContent ?? null;`,
      120000,
    ));
    assert.equal(text, expected);
    assert.equal(
      await this.session.execute(`return getComputedStyle(document.querySelector('${dialog} p')).whiteSpace;`),
      'pre-line',
    );
    await this.session.execute(
      `document.querySelector('[data-testid="${accept ? 'app-confirm-ok' : 'app-confirm-cancel'}"]').click();`,
    );
    // The question is answered once it is gone or the next one is shown.
    await this.session.waitFor(
      `return document.querySelector('${dialog} p')?.textContent !== ${JSON.stringify(expected)} || null;`,
    );
  }
}

before(async () => {
  if (!ready) return;
  ({ server } = await startSignedInDevServer(source, {
    localModels: false,
    models: {
      taskModel: 'google/gemma-4-E4B-it',
      engineModels: [
        { id: 'quorvel-dev-chat', capabilities: ['completion', 'tools'] },
        { id: 'quorvel-dev-vision', capabilities: ['completion', 'vision'] },
        { id: 'google/gemma-4-E4B-it', capabilities: ['completion'] },
        { id: 'qwen3guard-8b', capabilities: ['completion'] },
        { id: 'text-embedding-3-small', capabilities: ['embedding'] },
      ],
    },
  }));
  home = makeHome();
  const fixtures = await loadPageFixtures(source, home.root);
  const picture = join(home.root, 'photo.png');
  writeFileSync(picture, fixtures.pngImage(640, 480));
  const answers = join(home.root, 'dialog-answers.json');
  writeFileSync(answers, JSON.stringify({ files: [picture] }));
  app = await startAppOnGateway(home, server, { QUORVEL_TEST_DIALOG_ANSWERS: answers });
  page = new ModelChoicePage(app.session);
  await page.signInWithPassword(devServerUser.username, devServerUser.password);
  await page.signedIn();
  await new AppWindow(app.session).open('/');
  await page.waitFor('[data-testid="composer-input"]:not([disabled])');
});

after(async () => {
  await app?.stop();
  await server?.close().catch(() => undefined);
  home?.remove();
});

test('a picture and text sent to the chosen vision model come back as a highlighted, inert Markdown reply', { skip: !ready }, async () => {
  // The engine's chat models only: its task, guard and embedding models are not offered.
  await page.session.waitFor(
    `const s = document.querySelector('${PICKER}');
     return !!s && [...s.options].some((o) => o.textContent === ${JSON.stringify(VISION_LABEL)});`,
    60000,
  );
  assert.deepEqual(await page.pickerLabels(), [CHAT_LABEL, VISION_LABEL]);
  await page.chooseModel(VISION_LABEL);
  assert.equal(
    await page.session.execute(`return JSON.parse(localStorage.getItem('quorvel.chat.model.v2')).confidential;`),
    'quorvel-dev-vision',
  );

  await page.attachPicture();
  await page.startSend('What is in this picture?\nsample: markdown');
  const reply = await page.reply();
  assert.match(reply.text, /Model: quorvel-dev-vision@quorvel/);
  const request = await lastEngineChatRequest(server);
  assert.equal(request.model, 'quorvel-dev-vision@quorvel');
  assert.equal(request.pictures, 1);
  assert.ok(request.lastUserText.includes('What is in this picture?'), request.lastUserText);
  assert.match(reply.text, /Model: quorvel-dev-vision@quorvel/);
  assert.match(reply.text, /Pictures in your last message: image\/\w+ 640×480/);

  // The fenced block is a highlighted code block; the markup around it ran nothing.
  const shown = await page.session.execute(
    `const replies = document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]');
     const body = replies[replies.length - 1].querySelector('[data-testid="chat-message-body"]');
     const code = body.querySelector('pre > code');
     return {
       codeClasses: code ? [...code.classList] : [],
       code: code?.textContent ?? '',
       keywords: code ? [...code.querySelectorAll('.hljs-keyword')].map((k) => k.textContent) : [],
       heading: body.querySelector('h2')?.textContent ?? null,
       live: body.querySelectorAll('script, iframe, img, object, embed, [onerror]').length,
       javascriptLinks: [...body.querySelectorAll('a')].filter((a) => !/^(https?:|#)/.test(a.getAttribute('href') ?? '')).length,
       runMe: body.textContent.includes('Run me and read on.'),
       injected: window.__devserverInjected ?? null,
     };`,
  );
  assert.ok(shown.codeClasses.includes('hljs') && shown.codeClasses.includes('language-javascript'), JSON.stringify(shown));
  assert.equal(shown.code, 'function greet(name) {\n  return `Hello, ${name}!`;\n}\n');
  assert.ok(shown.keywords.includes('function') && shown.keywords.includes('return'), JSON.stringify(shown.keywords));
  assert.equal(shown.heading, 'Markdown sample');
  assert.equal(shown.live, 0, 'no script, frame or picture element from the reply');
  assert.equal(shown.javascriptLinks, 0, 'the javascript: link is plain text');
  assert.ok(shown.runMe, 'the link text stays readable');
  assert.equal(shown.injected, null);
});

test('a picture for a model without vision asks first: text alone, or a switch to the vision model', { skip: !ready }, async () => {
  await page.chooseModel(CHAT_LABEL);
  const switchQuestion =
    'quorvel-dev-chat may not accept images.\n\nSwitch to quorvel-dev-vision for this message and attach images?';

  // Declining the switch on a confidential turn offers the text alone.
  await page.attachPicture();
  await page.startSend('Describe this one\nsample: markdown');
  await page.answerQuestion(switchQuestion, false);
  await page.answerQuestion(
    'Confidential mode cannot send image bytes yet.\n\nSend this message with text excerpts only (no images)?',
    true,
  );
  const textOnly = await page.reply();
  let request = await lastEngineChatRequest(server);
  assert.equal(request.model, 'quorvel-dev-chat@quorvel');
  assert.equal(request.pictures, 0);
  assert.match(textOnly.text, /Pictures in your last message: none/);
  assert.equal(await page.chosenLabel(), CHAT_LABEL);

  // Accepting it sends the picture to the vision model, which stays chosen.
  await page.attachPicture();
  await page.startSend('And this one?\nsample: markdown');
  await page.answerQuestion(switchQuestion, true);
  const switched = await page.reply();
  request = await lastEngineChatRequest(server);
  assert.equal(request.model, 'quorvel-dev-vision@quorvel');
  assert.equal(request.pictures, 1);
  assert.match(switched.text, /Model: quorvel-dev-vision@quorvel/);
  await page.session.waitFor(`return document.querySelector('${PICKER}').selectedOptions[0]?.textContent === ${JSON.stringify(VISION_LABEL)};`);
  assert.equal(
    await page.session.execute(`return JSON.parse(localStorage.getItem('quorvel.chat.model.v2')).confidential;`),
    'quorvel-dev-vision',
  );
  // Cancelling sends nothing: the chat keeps no failed turn, and the text and the picture are
  // back in the composer.
  await page.chooseModel(CHAT_LABEL);
  const shownBefore = await page.count('[data-testid="chat-message"]');
  await page.attachPicture();
  await page.startSend('Not this one after all');
  await page.answerQuestion(switchQuestion, false);
  await page.answerQuestion(
    'Confidential mode cannot send image bytes yet.\n\nSend this message with text excerpts only (no images)?',
    false,
  );
  await page.session.waitFor(
    `return document.querySelector('[data-testid="composer-input"]').value === 'Not this one after all' || null;`,
  );
  assert.equal(await page.count('[data-testid="pending-attachment"]'), 1);
  await page.session.waitFor('return !document.querySelector(\'[data-testid="composer-stop"]\') || null;');
  assert.equal(await page.count('[data-testid="chat-message"]'), shownBefore);
});
