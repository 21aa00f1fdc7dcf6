import { useRef, type ChangeEvent, type CompositionEvent } from 'react';

/**
 * A text field whose typed text passes through `transform`. While an input method composes
 * the field takes the raw text; the transform runs when the composition ends.
 */
export function useTransformedInput(
  value: string,
  setValue: (next: string) => void,
  transform: (text: string) => string,
) {
  const composing = useRef(false);
  return {
    value,
    onChange: (event: ChangeEvent<HTMLInputElement>) => {
      const text = event.target.value;
      setValue(composing.current ? text : transform(text));
    },
    onCompositionStart: () => {
      composing.current = true;
    },
    onCompositionEnd: (event: CompositionEvent<HTMLInputElement>) => {
      composing.current = false;
      setValue(transform(event.currentTarget.value));
    },
  };
}
