// When the first-run introduction is due, and recording that it is finished.
import { isGuestBrowsing } from './platform';

export const USER_INTRO_COMPLETED_KEY = 'quorvel.userIntro.completed';
export const USER_INTRO_COMPLETED_EVENT = 'quorvel:user-intro-completed';

// When storage refuses the record, the finished introduction is remembered for this page's
// life, so it does not stay on screen.
let completedInMemory = false;

function storedCompleted(): boolean {
  try {
    return window.localStorage.getItem(USER_INTRO_COMPLETED_KEY) === '1';
  } catch {
    return false;
  }
}

export function isUserIntroDue({
  guestBrowsing,
  completed,
  sessionLoading,
}: {
  guestBrowsing: boolean;
  completed: boolean;
  sessionLoading: boolean;
}): boolean {
  return !guestBrowsing && !completed && !sessionLoading;
}

export function userIntroDueNow(sessionLoading: boolean): boolean {
  return isUserIntroDue({
    guestBrowsing: isGuestBrowsing(),
    completed: completedInMemory || storedCompleted(),
    sessionLoading,
  });
}

export function completeUserIntro(): void {
  completedInMemory = true;
  try {
    window.localStorage.setItem(USER_INTRO_COMPLETED_KEY, '1');
  } catch {
    /* kept in memory for this page's life */
  }
  window.dispatchEvent(new Event(USER_INTRO_COMPLETED_EVENT));
}

export function resetUserIntroMemoryForTests(): void {
  completedInMemory = false;
}
