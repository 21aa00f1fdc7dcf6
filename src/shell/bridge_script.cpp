/*
 * Holds the script that gives the page its side of the bridge and hands it out as text. In the
 * page, invoke numbers each call, keeps its promise callbacks in a map and posts one JSON message
 * to the host; the host's answers come back through __batch, which settles calls by their number
 * and passes channel messages to their callbacks. Calls and channels are numbered separately, both
 * from 1. A second run in the same window returns at once, so the maps and counters of the first
 * run stay in use.
 */
#include "shell/bridge_script.hpp"

namespace quorvel::shell {

// The script spells out the handler name "quorvelInvoke", which must stay equal to
// kBridgeMessageHandler; without that handler each invoke rejects. A call enters the pending map
// before it is posted, so its reply finds it, and is taken out again if posting throws. Successful
// replies must carry JSON text, while a failure's text is passed to reject unparsed. If channel
// message 1 arrives before 0, it is held; once 0 arrives both are delivered and 2 is expected
// next. A callback that throws is logged and does not stop later messages.
std::string_view bridge_script() {
  // Calls go out as one JSON text per message; the host answers through __batch, which
  // carries replies ([0, callId, ok, text]) and channel messages ([1, channelId, seq, text])
  // in the order the host produced them. Channel messages are re-ordered by their sequence
  // number, so a callback sees 0, 1, 2, ... exactly once each.
  static constexpr std::string_view kScript = R"JS(
(() => {
  if (window.__QUORVEL_SHELL__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvelInvoke;
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;
  // The last calls (command name, start, duration, outcome; never their arguments), so a test
  // whose wait timed out can show what the page was asking the host.
  const recent = [];
  function noteCall(id, cmd) {
    recent.push({ id, cmd: String(cmd), at: Math.round(performance.now()), ms: null, ok: null });
    if (recent.length > 40) recent.shift();
  }
  function noteSettled(id, ok) {
    const entry = recent.find((c) => c.id === id);
    if (entry) { entry.ms = Math.round(performance.now()) - entry.at; entry.ok = ok; }
  }
  function recentCalls() { return recent.map((c) => ({ ...c })); }

  // JSON.stringify writes a lone surrogate as a \udXXX escape, which no UTF-8 reader
  // accepts; paired surrogates come out as the characters themselves. Each escape is
  // matched whole, so an escaped backslash followed by the letters "ud800" stays as it is,
  // and a lone surrogate becomes U+FFFD, as a UTF-8 decoder would make of it.
  function wellFormed(json) {
    if (json.indexOf('\\u') < 0) return json;
    return json.replace(/\\(?:ud[89a-f][0-9a-f]{2}|[^])/g,
      (escape) => (escape.length === 6 ? '\\ufffd' : escape));
  }

  // The call as one JSON text, the arguments embedded as they are (no second encoding),
  // so the host parses a large argument once.
  function encodeCall(id, cmd, args) {
    const head = '{"id":' + id + ',"cmd":' + wellFormed(JSON.stringify(String(cmd)));
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      const bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      return head + ',"bytes":' + JSON.stringify(bytes) + '}';
    }
    const text = JSON.stringify(args === undefined ? {} : args);
    return head + ',"args":' + (text === undefined ? '{}' : wellFormed(text)) + '}';
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (!handler) { reject('desktop shell bridge is not available'); return; }
      const id = nextCall++;
      let message;
      try { message = encodeCall(id, cmd, args); } catch (e) { reject(String(e && e.message ? e.message : e)); return; }
      pending.set(id, { resolve, reject });
      noteCall(id, cmd);
      try { handler.postMessage(message); } catch (e) {
        pending.delete(id);
        noteSettled(id, false);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  function createChannel(onMessage) {
    const id = nextChannel++;
    channels.set(id, { onMessage, next: 0, held: new Map() });
    return Object.freeze({
      id,
      toJSON() { return '__CHANNEL__:' + id; },
      close() { channels.delete(id); },
    });
  }

  function deliverChannel(id, seq, text) {
    const channel = channels.get(id);
    if (!channel) return;
    channel.held.set(seq, text);
    while (channel.held.has(channel.next)) {
      const t = channel.held.get(channel.next);
      channel.held.delete(channel.next);
      channel.next += 1;
      try { channel.onMessage(JSON.parse(t)); } catch (e) { console.error(e); }
    }
  }

  function batch(items) {
    for (const item of items) {
      if (item[0] === 0) {
        const call = pending.get(item[1]);
        if (!call) continue;
        pending.delete(item[1]);
        noteSettled(item[1], !!item[2]);
        if (item[2]) {
          let value;
          try { value = JSON.parse(item[3]); } catch (e) { call.reject(String(e)); continue; }
          call.resolve(value);
        } else {
          call.reject(item[3]);
        }
      } else {
        deliverChannel(item[1], item[2], item[3]);
      }
    }
  }

  Object.defineProperty(window, '__QUORVEL_SHELL__', {
    value: Object.freeze({ invoke, createChannel, recentCalls, __batch: batch }),
    writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, '__QUORVEL_DESKTOP__', { value: true, writable: false, configurable: false });
})();
)JS";
  // The view points at static storage, so it stays valid for the whole run and callers need not
  // copy it. The script text must not contain the raw string's closing delimiter, which would end
  // the literal early.
  return kScript;
}

}  // namespace quorvel::shell
