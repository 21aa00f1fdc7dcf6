// The user-name rule of the gateway: 3 to 32 characters of letters, digits, "_", "." or "-",
// or Chinese characters; a name holding a Chinese character needs only 2.
const ALLOWED = /^[\p{Script=Han}A-Za-z0-9_.-]+$/u;
const HAN = /\p{Script=Han}/u;

export const USERNAME_RULE =
  'Use 3 to 32 letters, digits, "_", "." or "-", or 2 to 32 characters when the name holds Chinese characters.';

/** True when the trimmed name fits the rule. Lengths count characters, not UTF-16 units. */
export function usernameAllowed(username) {
  const length = [...username].length;
  const minimum = HAN.test(username) ? 2 : 3;
  return ALLOWED.test(username) && length >= minimum && length <= 32;
}
