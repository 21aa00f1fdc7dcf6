export const app = {
  'app.name': 'Quorvel',
  'app.developmentGateway': 'Local development gateway',
  'app.developmentGatewayNote': 'development engine, not hardware-attested',
} as const;
