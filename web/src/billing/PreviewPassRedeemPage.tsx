// PLACEHOLDER: redeeming a preview pass lands with the preview-pass work; until then a
// well-formed code shows this notice and anything else goes to sign-in.
import { Navigate, useParams } from 'react-router-dom';
import { AccountPageFrame } from '@/kit/AccountPageFrame';
import { PlaceholderNotice } from '@/kit/PlaceholderNotice';
import { isPreviewPassCode } from './previewPassCode';

export function PreviewPassRedeemPage() {
  const { previewCode = '' } = useParams();
  if (!isPreviewPassCode(previewCode)) return <Navigate to="/login" replace />;
  return (
    <AccountPageFrame title="Preview pass">
      <PlaceholderNotice name="PreviewPassRedeemPage" />
    </AccountPageFrame>
  );
}
