// The confidential channel as the chat turn uses it: seal a request and read its reply stream
// (or its whole answer), the crypto port that seals and opens, and the check that tells a reply
// whose transcript or frames failed verification from any other failure. The envelope, the
// ports and the stream readers behind it are the channel's own.
export { completeConfidentialChat, streamConfidentialChat } from './confidentialChat';
export { getKivCryptoPort, type KivCryptoPort } from './kivCryptoPort';
export { envelopeKid } from './kivBuildSettings';
export {
  modelPenalties,
  resolveEnableThinking,
  type KivPhase,
  type ModelMessage,
  type SamplingOptions,
} from './kivChatRequest';
export type { Envelope, JsonValue } from './kivEnvelope';
export { KivStreamEmptyError } from './kivStreamReaders';
export { isReplyInterruptedError, isReplyVerificationError } from './replyVerification';
export { isKivTransportError } from './kivTransport';
export { isKivGatewayAnswerError } from './kivGatewayErrors';
