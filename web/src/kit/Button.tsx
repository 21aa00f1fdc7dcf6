import { Slot } from '@radix-ui/react-slot';
import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { buttonVariants, type ButtonVariantProps } from './buttonVariants';
import { mergeClassNames } from './mergeClassNames';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, ButtonVariantProps {
  /** Render no element of its own and style the single child instead. */
  asChild?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { className, variant, size, asChild = false, ...props },
  ref,
) {
  const Component = asChild ? Slot : 'button';
  return (
    <Component
      ref={ref}
      className={mergeClassNames(buttonVariants({ variant, size }), className)}
      {...props}
    />
  );
});
