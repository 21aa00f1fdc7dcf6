export const schedule = {
  'schedule.signInRequired': 'Sign in required to use scheduled tasks.',
  'schedule.hubChatTitle': 'Scheduled tasks',
  'schedule.resultCardLabel': 'Scheduled task',
  'schedule.resultCardNote':
    'Ran automatically on this conversation — not a reply to a message you sent.',
  'schedule.resultCardEmpty': 'No output was recorded for this run.',
  'schedule.resultCardName': 'Scheduled task result: {{title}}',
  'schedule.hubCreateFailedTitle': 'Could not create schedule hub',
  'schedule.quotaExceeded': 'You have reached the scheduled task limit for the last 24 hours.',
  'schedule.invalidRequest':
    'Could not schedule this task. Check the task definition and try again.',
  'schedule.requestFailed': 'Request failed ({{status}}).',
  'schedule.deferredLighterLoad': 'Deferred to lighter load hours.',
  'schedule.waitingLiveChat': 'Waiting for your live chat to finish.',
  'schedule.failureGeneric': 'The scheduled run could not be completed. Try again later.',
  'schedule.status.deferred': 'Deferred',
  'schedule.status.scheduled': 'Scheduled',
  'schedule.status.running': 'Running',
  'schedule.status.completed': 'Completed',
  'schedule.status.failed': 'Failed',
  'schedule.status.cancelled': 'Cancelled',
} as const;
