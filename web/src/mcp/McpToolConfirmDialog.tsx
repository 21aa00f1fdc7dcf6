// The question before an MCP tool runs: shown over the whole window while the queue holds a
// request; only the two buttons answer it.
import { useEffect, useId, useState } from 'react';
import { Button } from '@/kit/Button';
import { ModalScrim } from '@/kit/ModalScrim';
import { useLocale } from '@/locales/LocaleContext';
import { type McpConfirmRequest, mcpConfirmations } from './mcpConfirmation';

export function McpToolConfirmDialog() {
  const { t } = useLocale();
  const titleId = useId();
  const [request, setRequest] = useState<McpConfirmRequest | null>(() =>
    mcpConfirmations.current(),
  );

  useEffect(() => {
    setRequest(mcpConfirmations.current());
    return mcpConfirmations.subscribe(setRequest);
  }, []);

  if (!request) return null;
  return (
    <ModalScrim testId="mcp-confirm-scrim" busy onCancel={() => undefined}>
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-testid="mcp-confirm-dialog"
        data-request-id={request.id}
        className="w-full max-w-lg rounded-lg border border-border/60 bg-popover p-4 text-popover-foreground shadow-2xl"
      >
        <h2 id={titleId} className="text-sm font-semibold">
          {t('mcp.confirmTitle')}
        </h2>
        <p className="mt-3 text-sm leading-relaxed text-muted-foreground">
          {t('mcp.confirmBody', { server: request.serverName, tool: request.toolName })}
        </p>
        <pre
          data-testid="mcp-confirm-args"
          className="mt-3 max-h-48 overflow-auto whitespace-pre-wrap break-all rounded-md bg-muted p-2 text-xs"
        >
          {request.argsPreview}
        </pre>
        <div className="mt-5 flex justify-end gap-2">
          <Button
            variant="outline"
            data-testid="mcp-confirm-deny"
            onClick={() => mcpConfirmations.answer(false)}
          >
            {t('mcp.confirmDeny')}
          </Button>
          <Button
            variant="brand"
            data-testid="mcp-confirm-allow"
            onClick={() => mcpConfirmations.answer(true)}
          >
            {t('mcp.confirmAllow')}
          </Button>
        </div>
      </div>
    </ModalScrim>
  );
}
