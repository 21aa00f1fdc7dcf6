// Which hosts are not public. The address table is the one the desktop host's guarded GET
// uses (the IANA special-purpose registries, multicast and reserved blocks, IPv6 forms that
// carry an IPv4 address judged by that address), so the page refuses what the host refuses.
// Host names are judged by name only: the page cannot resolve them. On the desktop every
// fetch goes through the host, which resolves the name and pins a public address.

interface Block {
  prefix: number[];
  bits: number;
  /** Byte where an embedded IPv4 address starts; the block is special only when it is. */
  embeddedIpv4At?: number;
}

function v4(text: string, bits: number): Block {
  return { prefix: text.split('.').map(Number), bits };
}

const SPECIAL_IPV4: readonly Block[] = [
  v4('0.0.0.0', 8),
  v4('10.0.0.0', 8),
  v4('100.64.0.0', 10),
  v4('127.0.0.0', 8),
  v4('169.254.0.0', 16),
  v4('172.16.0.0', 12),
  v4('192.0.0.0', 24),
  v4('192.88.99.0', 24),
  v4('192.168.0.0', 16),
  v4('198.18.0.0', 15),
  v4('224.0.0.0', 4),
  v4('240.0.0.0', 4),
];

function v6(text: string, bits: number, embeddedIpv4At?: number): Block {
  return { prefix: parseIpv6(text)!, bits, embeddedIpv4At };
}

function matches(address: readonly number[], block: Block): boolean {
  const whole = Math.floor(block.bits / 8);
  for (let i = 0; i < whole; i += 1) if (address[i] !== block.prefix[i]) return false;
  const rest = block.bits % 8;
  if (rest === 0) return true;
  const mask = (0xff << (8 - rest)) & 0xff;
  return (address[whole]! & mask) === (block.prefix[whole]! & mask);
}

/** Four numbers 0..255 from a dotted IPv4 text, else null. */
export function parseIpv4(text: string): number[] | null {
  const parts = text.split('.');
  if (parts.length !== 4) return null;
  const out: number[] = [];
  for (const part of parts) {
    if (!/^\d{1,3}$/.test(part)) return null;
    const value = Number(part);
    if (value > 255) return null;
    out.push(value);
  }
  return out;
}

/** Sixteen bytes from an IPv6 text (a zone after "%" ignored), else null. */
export function parseIpv6(input: string): number[] | null {
  let text = input.split('%')[0]!.toLowerCase();
  let tail: number[] = [];
  const lastColon = text.lastIndexOf(':');
  if (text.slice(lastColon + 1).includes('.')) {
    const four = parseIpv4(text.slice(lastColon + 1));
    if (!four) return null;
    tail = four;
    text = `${text.slice(0, lastColon + 1)}0:0`;
  }
  const halves = text.split('::');
  if (halves.length > 2) return null;
  const groups = (part: string) => (part === '' ? [] : part.split(':'));
  const head = groups(halves[0]!);
  const back = halves.length === 2 ? groups(halves[1]!) : [];
  const missing = 8 - head.length - back.length;
  if (halves.length === 2 ? missing < 1 : missing !== 0) return null;
  const all = [...head, ...Array<string>(halves.length === 2 ? missing : 0).fill('0'), ...back];
  const bytes: number[] = [];
  for (const group of all) {
    if (!/^[0-9a-f]{1,4}$/.test(group)) return null;
    const value = parseInt(group, 16);
    bytes.push(value >> 8, value & 0xff);
  }
  if (tail.length) bytes.splice(12, 4, ...tail);
  return bytes;
}

const SPECIAL_IPV6: readonly Block[] = [
  v6('::', 96, 12),
  v6('::ffff:0:0', 96, 12),
  v6('64:ff9b::', 96, 12),
  v6('64:ff9b:1::', 48),
  v6('100::', 64),
  v6('2001::', 32),
  v6('2001:2::', 48),
  v6('2001:10::', 28),
  v6('2002::', 16, 2),
  v6('5f00::', 16),
  v6('fc00::', 7),
  v6('fe80::', 10),
  v6('fec0::', 10),
  v6('ff00::', 8),
];

function isSpecialIpv4(address: readonly number[]): boolean {
  return SPECIAL_IPV4.some((block) => matches(address, block));
}

function isSpecialIpv6(address: readonly number[]): boolean {
  for (const block of SPECIAL_IPV6) {
    if (!matches(address, block)) continue;
    if (block.embeddedIpv4At === undefined) return true;
    return isSpecialIpv4(address.slice(block.embeddedIpv4At, block.embeddedIpv4At + 4));
  }
  return false;
}

/** Lower case, IPv6 brackets and trailing dots removed. */
export function normalizeGuardHost(host: string): string {
  return host
    .toLowerCase()
    .replace(/^\[+|\]+$/g, '')
    .replace(/\.+$/, '');
}

export function is_private_or_local_host(rawHost: string): boolean {
  const host = normalizeGuardHost(rawHost);
  if (host === 'localhost' || host.endsWith('.localhost') || host.endsWith('.local')) return true;
  const four = parseIpv4(host);
  if (four) return isSpecialIpv4(four);
  if (host.includes(':')) {
    const six = parseIpv6(host);
    return six ? isSpecialIpv6(six) : true;
  }
  return false;
}

export function is_loopback_host(rawHost: string): boolean {
  const host = normalizeGuardHost(rawHost);
  if (host === 'localhost' || host.endsWith('.localhost')) return true;
  const four = parseIpv4(host);
  if (four) return four[0] === 127;
  const six = host.includes(':') ? parseIpv6(host) : null;
  if (!six) return false;
  const zeros = six.slice(0, 15).every((b) => b === 0);
  if (zeros && six[15] === 1) return true;
  const mapped = six.slice(0, 10).every((b) => b === 0) && six[10] === 0xff && six[11] === 0xff;
  return mapped && six[12] === 127;
}
