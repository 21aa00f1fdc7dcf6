// The reply's record of what was verified for it, from what the turn knows: its route, the
// engine it sealed to and what the trust step confirmed of that engine. A reply that arrived
// while nothing is known of its engine's verification keeps no record (its menu says so); a
// failed one always says that it failed.
import { withReplyTrust } from '../../reply/assistantMeta';
import { confidentialReplyTrust, type ReplyTranscript } from '../../reply/replyTrust';
import type { Turn } from './turn';

export function markReplyTrust(
  turn: Pick<Turn, 'route' | 'confidential' | 'engineVerification'>,
  content: string,
  transcript: ReplyTranscript,
): string {
  const { route } = turn;
  if (route && !route.confidential) return withReplyTrust(content, { route: 'local' });
  if (!turn.confidential || !route?.engineId) return content;
  const arrived = transcript === 'complete' || transcript === 'unsigned';
  if (arrived && !turn.engineVerification) return content;
  return withReplyTrust(
    content,
    confidentialReplyTrust(route.engineId, turn.engineVerification, transcript),
  );
}
