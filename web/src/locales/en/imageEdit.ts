export const imageEdit = {
  'imageEdit.status.step': 'Editing image: {{detail}}…',
  'imageEdit.status.stepGeneric': 'Editing image…',
  'imageEdit.status.saving': 'Saving {{fileName}}…',
  'imageEdit.status.savingGeneric': 'Saving image…',
  'imageEdit.status.done': 'Saved {{fileName}}',
  'imageEdit.status.doneGeneric': 'Image saved',
  'imageEdit.action.copy': 'Copy image',
  'imageEdit.action.saveAs': 'Save as…',
  'imageEdit.action.adjustMore': 'Adjust further',
  'imageEdit.preview.alt': 'Edited image',
  'imageEdit.dismissFailureAlert': 'Dismiss image edit notice',
  'imageEdit.alert.missingPlanTitle': 'No edited image in the reply',
  'imageEdit.alert.missingPlanBody':
    'The reply did not include the fenced JSON block tagged "quorvel-edited-image", so Quorvel could not save the edited image. Try again, or ask the model to return that block with the image as base64.',
  'imageEdit.alert.invalidPlanTitle': 'Edited image block could not be parsed',
  'imageEdit.alert.invalidPlanBody':
    'The fenced "quorvel-edited-image" block was present but invalid. Details:\n{{detail}}',
  'imageEdit.alert.failedTitle': 'Image edit failed',
  'imageEdit.alert.failedBody': 'The client could not save the edited image.',
} as const;
