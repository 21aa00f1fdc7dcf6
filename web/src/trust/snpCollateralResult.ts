// What the host's (or the page's own) check of an SNP report against its collateral returns.
export interface SnpCollateralResult {
  ok: boolean;
  productName: string;
  launchMeasurementHex: string;
  reportDataHex: string;
  chipIdHex: string;
  policyDebug: boolean;
  guestSvn: number;
  error: string | null;
}
