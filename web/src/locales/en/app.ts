export const app = {
  'app.name': 'Quorvel',
} as const;
