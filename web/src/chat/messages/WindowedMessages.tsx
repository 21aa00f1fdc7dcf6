// The messages of the list, drawn only where the list shows them (and a few around that): a
// long chat opens at its end without drawing its older messages, and scrolling up draws them
// as they come into view. A message counts with an estimated height until it has been drawn
// and measured; a drawn message is measured again whenever its height changes (a streamed
// reply growing, an image arriving). Items are memoised (MessageItem), so a streamed frame
// re-renders only the reply that grows, and positions are written to the DOM without
// rendering the list again unless the drawn range changes.
import { observeElementRect, useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { ChatMessage } from '@/store/chatStore';
import type { MessageActions } from './messageActions';
import { MessageItem } from './MessageItem';

/** A message's height before it is drawn (a short question or a paragraph of reply). */
export const ESTIMATED_MESSAGE_PX = 140;
/** The space between two messages (the list's gap-4). */
const GAP_PX = 16;
/** Messages drawn beyond each end of the view. */
const OVERSCAN = 6;
/** A scroller without a height (not laid out, e.g. hidden) draws every message. */
const UNBOUNDED = { width: 0, height: 1e9 };

export interface WindowedMessagesProps {
  messages: readonly ChatMessage[];
  /** The user text before each message. */
  previousUser: readonly (string | null)[];
  /** The newest reply that may show follow-up questions. */
  followUpId: string | null;
  /** The reply now streaming in the open chat. */
  liveId: string | null;
  actions: MessageActions;
  now: number;
  /** The element that scrolls the list. */
  scroller: HTMLElement | null;
}

export function WindowedMessages(props: WindowedMessagesProps) {
  // Drawn once the scroller is there (the render after the list's first), so that the first
  // drawing already knows the view.
  return props.scroller === null ? null : <Window {...props} scroller={props.scroller} />;
}

/** A scroller's view, or an unbounded one when it has no height. */
function viewOf(scroller: HTMLElement) {
  const height = scroller.clientHeight;
  return height > 0 ? { width: scroller.clientWidth, height } : UNBOUNDED;
}

function Window(props: WindowedMessagesProps & { scroller: HTMLElement }) {
  const { messages, scroller } = props;
  const list = useRef<HTMLDivElement | null>(null);
  // Where the list begins in the scroller (the alerts and the padding above it).
  const [margin, setMargin] = useState(0);
  const virtualizer = useVirtualizer<HTMLElement, HTMLDivElement>({
    count: messages.length,
    getScrollElement: () => scroller,
    estimateSize: () => ESTIMATED_MESSAGE_PX,
    getItemKey: (index) => messages[index]!.id,
    overscan: OVERSCAN,
    gap: GAP_PX,
    scrollMargin: margin,
    // A chat opens at its end: the first drawing is of its newest messages (a list not laid
    // out has no end to open at).
    initialOffset: () => (scroller.clientHeight > 0 ? Number.MAX_SAFE_INTEGER : 0),
    initialRect: viewOf(scroller),
    observeElementRect: (instance, report) =>
      observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : UNBOUNDED)),
    directDomUpdates: true,
    directDomUpdatesMode: 'position',
  });

  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return undefined;
    const place = () => setMargin(element.offsetTop);
    place();
    const above = element.parentElement;
    if (!above || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(place);
    observer.observe(above);
    return () => observer.disconnect();
  }, []);

  const { containerRef } = virtualizer;
  const holdList = useCallback(
    (node: HTMLDivElement | null) => {
      list.current = node;
      containerRef(node);
    },
    [containerRef],
  );
  return (
    <div ref={holdList} data-testid="chat-messages" className="relative w-full">
      {virtualizer.getVirtualItems().map((item) => {
        const message = messages[item.index]!;
        return (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 top-0 flex w-full flex-col"
          >
            <MessageItem
              message={message}
              live={message.id === props.liveId}
              previousUserText={props.previousUser[item.index] ?? null}
              showFollowUps={message.id === props.followUpId}
              actions={props.actions}
              now={props.now}
            />
          </div>
        );
      })}
    </div>
  );
}
