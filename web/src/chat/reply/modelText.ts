// A model's text (a reply, an agent team's answer, a scheduled task's result) before the app
// stores or shows it: a comment in it that looks like the app's own metadata comment is made
// inert, so that only the comment the app itself appends is ever read as the reply's record.
// The text still reads the same: the neutralised comment shows as the characters the model
// wrote instead of being taken for the app's record.

const META_LOOKALIKE = /<!--(?=\s*quorvel-meta)/gi;

export function inertModelText(text: string): string {
  return text.includes('<!--') ? text.replace(META_LOOKALIKE, '<\\!--') : text;
}
