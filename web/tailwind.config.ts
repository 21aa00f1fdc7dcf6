import type { Config } from 'tailwindcss';
import animate from 'tailwindcss-animate';

const token = (name: string) => `hsl(var(--${name}) / <alpha-value>)`;

export default {
  darkMode: 'class',
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: {
        background: token('background'),
        foreground: token('foreground'),
        card: { DEFAULT: token('card'), foreground: token('card-foreground') },
        popover: { DEFAULT: token('popover'), foreground: token('popover-foreground') },
        primary: { DEFAULT: token('primary'), foreground: token('primary-foreground') },
        secondary: { DEFAULT: token('secondary'), foreground: token('secondary-foreground') },
        muted: { DEFAULT: token('muted'), foreground: token('muted-foreground') },
        accent: { DEFAULT: token('accent'), foreground: token('accent-foreground') },
        destructive: {
          DEFAULT: token('destructive'),
          foreground: token('destructive-foreground'),
        },
        border: token('border'),
        input: token('input'),
        ring: token('ring'),
        sidebar: { DEFAULT: token('sidebar'), foreground: token('sidebar-foreground') },
        brand: { DEFAULT: '#14b8a6', foreground: '#042f2e', orange: '#f59e0b', emerald: '#10b981' },
      },
      borderColor: { DEFAULT: token('border') },
      borderRadius: {
        lg: 'var(--radius)',
        md: 'calc(var(--radius) - 2px)',
        sm: 'calc(var(--radius) - 4px)',
      },
      boxShadow: {
        glow: '0 0 40px -10px rgba(20, 184, 166, .35)',
        'glow-strong': '0 12px 32px -8px rgba(20, 184, 166, .5)',
      },
      fontFamily: {
        // The stack is set in index.css: the Linux window has one of its own.
        sans: ['var(--font-sans)'],
        mono: [
          'ui-monospace',
          'SFMono-Regular',
          'Menlo',
          'Monaco',
          'Consolas',
          'Liberation Mono',
          'Courier New',
          'monospace',
        ],
      },
      zIndex: { '100': '100', '200': '200', '500': '500', '600': '600' },
      keyframes: {
        'brand-halo': {
          '0%, 100%': { opacity: '0.35', transform: 'scale(0.92)' },
          '50%': { opacity: '0.7', transform: 'scale(1.05)' },
        },
        'brand-float': {
          '0%, 100%': { transform: 'translateY(0)' },
          '50%': { transform: 'translateY(-5px)' },
        },
      },
      animation: {
        'brand-halo': 'brand-halo 2.8s ease-in-out infinite',
        'brand-float': 'brand-float 3.5s ease-in-out infinite',
      },
    },
  },
  plugins: [animate],
} satisfies Config;
