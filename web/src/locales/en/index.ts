// English texts, one module per namespace, merged in catalogue order.
import { app } from './app';
import { common } from './common';
import { nav } from './nav';
import { sidebar } from './sidebar';
import { topbar } from './topbar';
import { banner } from './banner';
import { storage } from './storage';
import { userIntro } from './userIntro';
import { gate } from './gate';
import { hostedWeb } from './hostedWeb';
import { previewPass } from './previewPass';
import { reminder } from './reminder';
import { diagnostics } from './diagnostics';
import { updates } from './updates';
import { checkout } from './checkout';
import { auth } from './auth';
import { accountSecurity } from './accountSecurity';
import { passkeyNudge } from './passkeyNudge';
import { settings } from './settings';
import { chat } from './chat';
import { composer } from './composer';
import { attach } from './attach';
import { slash } from './slash';
import { status } from './status';
import { alert } from './alert';
import { guard } from './guard';
import { inference } from './inference';
import { threadQuality } from './threadQuality';
import { imageEdit } from './imageEdit';
import { vaultImage } from './vaultImage';
import { confidential } from './confidential';
import { trustStatus } from './trustStatus';
import { search } from './search';
import { searchQuery } from './searchQuery';
import { urlFetch } from './urlFetch';
import { localInference } from './localInference';
import { mcp } from './mcp';
import { agentTeams } from './agentTeams';
import { folder } from './folder';
import { sharedContext } from './sharedContext';
import { skills } from './skills';
import { schedule } from './schedule';

export const en = {
  ...app,
  ...common,
  ...nav,
  ...sidebar,
  ...topbar,
  ...banner,
  ...storage,
  ...userIntro,
  ...gate,
  ...hostedWeb,
  ...previewPass,
  ...reminder,
  ...diagnostics,
  ...updates,
  ...checkout,
  ...auth,
  ...accountSecurity,
  ...passkeyNudge,
  ...settings,
  ...chat,
  ...composer,
  ...attach,
  ...slash,
  ...status,
  ...alert,
  ...guard,
  ...inference,
  ...threadQuality,
  ...imageEdit,
  ...vaultImage,
  ...confidential,
  ...trustStatus,
  ...search,
  ...searchQuery,
  ...urlFetch,
  ...localInference,
  ...mcp,
  ...agentTeams,
  ...folder,
  ...sharedContext,
  ...skills,
  ...schedule,
} as const;

export type TranslationKey = keyof typeof en;
