// The hosted API's model list ("/v1/models" below the gateway's v1 base) read as a capability
// catalog; the engines' own catalogs are merged with it. A list that cannot be had counts as
// empty: the engines' catalogs and the name rules still apply.
import { kivRequestSession } from '@/channel/kivRequestSession';
import { normalisedV1Base, trustFetchImpl } from '@/trust/trustHttp';
import { parseOpenAiModelList, type ModelCatalog } from './modelCatalog';

export async function fetchHostedModelCatalog(gatewayBaseUrl: string): Promise<ModelCatalog> {
  try {
    const token = await kivRequestSession().accessToken();
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const response = await trustFetchImpl()(`${normalisedV1Base(gatewayBaseUrl)}/models`, {
      method: 'GET',
      headers,
      credentials: 'include',
    });
    if (!response.ok) return [];
    return parseOpenAiModelList(await response.json());
  } catch {
    return [];
  }
}
