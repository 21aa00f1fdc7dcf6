// A fenced code block with its copy button (the block's text without its final line break).
import { Check, Copy } from 'lucide-react';
import { useRef, useState, type ComponentProps } from 'react';
import { copyTextToClipboard } from '@/kit/sharedFunctions';

export const COPIED_MS = 2000;

export function CodeBlock({ children }: ComponentProps<'pre'>) {
  const pre = useRef<HTMLPreElement>(null);
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    const text = (pre.current?.textContent ?? '').replace(/\n$/, '');
    if (!(await copyTextToClipboard(text))) return;
    setCopied(true);
    setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <div className="quorvel-md-code group relative">
      <button
        type="button"
        title="Copy code block"
        aria-label="Copy code block"
        data-testid="copy-code-block"
        className="absolute right-1 top-1 rounded p-1 text-muted-foreground opacity-70 hover:bg-muted hover:opacity-100"
        onClick={() => void copy()}
      >
        {copied ? <Check className="h-3.5 w-3.5" /> : <Copy className="h-3.5 w-3.5" />}
      </button>
      <pre ref={pre} className="overflow-x-auto">
        {children}
      </pre>
    </div>
  );
}
