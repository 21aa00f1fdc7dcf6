import { act, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { describe, expect, it } from 'vitest';
import { installMatchMedia, NARROW } from '@/testing/matchMedia';
import { brandMarkImage, BrandMark } from './BrandMark';
import { Button } from './Button';
import { Input } from './Input';
import { mergeClassNames } from './mergeClassNames';
import { ScrollArea } from './ScrollArea';
import { Separator } from './Separator';
import { Sheet, SheetContent, SheetDescription, SheetTitle } from './Sheet';
import quorvelLogo from './images/quorvel-logo.svg?inline';
import quorvelMark from './images/quorvel-mark.svg?inline';

describe('mergeClassNames', () => {
  it.each([
    { parts: ['a', false, undefined, 'b'], out: 'a b' },
    { parts: [['a', 'b'], { c: true, d: false }], out: 'a b c' },
    { parts: ['h-9 px-4', 'h-12'], out: 'px-4 h-12' },
    { parts: ['bg-primary', 'bg-destructive'], out: 'bg-destructive' },
  ])('$parts → "$out"', ({ parts, out }) => {
    expect(mergeClassNames(...parts)).toBe(out);
  });
});

describe('Button', () => {
  it('defaults to the default variant and size', () => {
    render(<Button>Go</Button>);
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button).toHaveClass('bg-primary', 'h-9', 'px-4');
  });

  it.each([
    { variant: 'brand', cls: 'bg-brand' },
    { variant: 'outline', cls: 'border-input' },
    { variant: 'destructive', cls: 'bg-destructive' },
  ] as const)('variant $variant', ({ variant, cls }) => {
    render(<Button variant={variant}>Go</Button>);
    expect(screen.getByRole('button')).toHaveClass(cls);
  });

  it('adds no variant classes for an unknown variant', () => {
    render(<Button variant={'nope' as 'default'}>Go</Button>);
    expect(screen.getByRole('button')).not.toHaveClass('bg-primary');
  });

  it("lets a caller's height replace the kit's", () => {
    render(<Button className="h-12">Go</Button>);
    const button = screen.getByRole('button');
    expect(button).toHaveClass('h-12');
    expect(button).not.toHaveClass('h-9');
  });

  it('styles its child with asChild and forwards refs', () => {
    const ref = createRef<HTMLButtonElement>();
    render(
      <>
        <Button asChild variant="link">
          <a href="/x">link</a>
        </Button>
        <Button ref={ref}>r</Button>
      </>,
    );
    expect(screen.getByRole('link', { name: 'link' })).toHaveClass('text-primary');
    expect(ref.current).toBeInstanceOf(HTMLButtonElement);
  });
});

describe('Input', () => {
  it("lets a caller's height replace the kit's", () => {
    render(<Input aria-label="f" className="h-11" />);
    const input = screen.getByLabelText('f');
    expect(input).toHaveClass('h-11');
    expect(input).not.toHaveClass('h-9');
  });
});

describe('Separator', () => {
  it.each([
    { decorative: true, orientation: 'horizontal', role: null, aria: null },
    { decorative: false, orientation: 'horizontal', role: 'separator', aria: null },
    { decorative: false, orientation: 'vertical', role: 'separator', aria: 'vertical' },
  ] as const)('decorative $decorative, $orientation', ({ decorative, orientation, role, aria }) => {
    const { container } = render(<Separator decorative={decorative} orientation={orientation} />);
    const el = container.firstElementChild!;
    expect(el.getAttribute('role') === 'separator' ? 'separator' : null).toBe(role);
    expect(el.getAttribute('aria-orientation')).toBe(aria);
  });
});

describe('BrandMark', () => {
  it.each([
    { size: 192, variant: 'hero', image: quorvelMark },
    { size: 193, variant: 'hero', image: quorvelLogo },
    { size: 400, variant: 'chrome', image: quorvelMark },
  ] as const)('$size px $variant shows its image', ({ size, variant, image }) => {
    // A data address: the page's policy admits no picture from its own server.
    expect(image).toMatch(/^data:image\/svg\+xml,/);
    expect(brandMarkImage(size, variant)).toBe(image);
    const { container } = render(<BrandMark size={size} variant={variant} />);
    expect(container.querySelector('img')).toHaveAttribute('src', image);
    expect(container.firstElementChild).toHaveAttribute('aria-hidden', 'true');
  });
});

describe('SheetContent', () => {
  it.each([
    { hide: false, closes: 1 },
    { hide: true, closes: 0 },
  ])('hideDefaultClose=$hide renders $closes close control(s)', ({ hide, closes }) => {
    render(
      <Sheet open>
        <SheetContent hideDefaultClose={hide}>
          <SheetTitle>T</SheetTitle>
          <SheetDescription>D</SheetDescription>
        </SheetContent>
      </Sheet>,
    );
    expect(screen.queryAllByRole('button', { name: 'Close' })).toHaveLength(closes);
  });
});

describe('ScrollArea', () => {
  it('switches between the native container and the custom area across 768 px', () => {
    const media = installMatchMedia((q) => q === NARROW);
    const viewport = createRef<HTMLDivElement>();
    render(
      <ScrollArea viewportRef={viewport} className="h-40">
        <p>content</p>
      </ScrollArea>,
    );
    const narrowViewport = viewport.current;
    expect(narrowViewport).toHaveClass('native-scroll-y', 'overflow-y-auto');
    media.set(() => false);
    act(() => media.fire(NARROW));
    expect(viewport.current).not.toBe(narrowViewport);
    expect(viewport.current).toHaveAttribute('data-radix-scroll-area-viewport');
    expect(screen.getByText('content')).toBeInTheDocument();
  });
});
