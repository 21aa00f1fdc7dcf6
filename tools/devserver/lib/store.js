// The server's state: accounts, refresh tokens, scheduled tasks and the engine's seed.
// Kept in memory and, with a state folder, in "state.json" there (written to a temporary
// sibling, flushed and renamed, so a crash never leaves half a file), so accounts and
// chats survive a restart.
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const FILE_NAME = 'state.json';
const VERSION = 1;

function emptyState() {
  return {
    version: VERSION,
    // 32 random bytes (hex): the engine's keys and the token-signing key derive from it.
    serverSeed: randomBytes(32).toString('hex'),
    users: [],
    refreshTokens: [],
    scheduledTasks: [],
    skills: [],
    billingSessions: [],
    zentoraKeys: [],
  };
}

function writeAtomically(path, text) {
  const temporary = `${path}.tmp-${process.pid}`;
  const fd = openSync(temporary, 'w', 0o600);
  try {
    writeSync(fd, text);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, path);
}

/**
 * Opens the store. With `stateDir` the state is read from and saved to that folder; a
 * state file that cannot be read is left in place and the server refuses to start, so
 * nothing is lost by accident.
 */
export function openStore({ stateDir } = {}) {
  let state = emptyState();
  let path = null;
  if (stateDir) {
    mkdirSync(stateDir, { recursive: true, mode: 0o700 });
    path = join(stateDir, FILE_NAME);
    let text = null;
    try {
      text = readFileSync(path, 'utf8');
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
    }
    if (text !== null) {
      const loaded = JSON.parse(text);
      if (loaded?.version !== VERSION) throw new Error(`${path}: unknown state version ${loaded?.version}`);
      state = { ...emptyState(), ...loaded };
    } else writeAtomically(path, JSON.stringify(state, null, 2));
  }

  return {
    get state() {
      return state;
    },
    /** Runs `change(state)` and saves the result. */
    update(change) {
      const result = change(state);
      if (path) writeAtomically(path, JSON.stringify(state, null, 2));
      return result;
    },
  };
}
