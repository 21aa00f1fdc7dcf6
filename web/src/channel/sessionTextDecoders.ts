// One streaming UTF-8 decoder per reply session, so a character cut between two chunks
// comes out whole with the second one and sessions never mix their partial bytes.

export class SessionTextDecoders {
  private readonly decoders = new Map<number, TextDecoder>();

  push(session: number, bytes: Uint8Array): string {
    let decoder = this.decoders.get(session);
    if (!decoder) {
      decoder = new TextDecoder('utf-8');
      this.decoders.set(session, decoder);
    }
    return decoder.decode(bytes, { stream: true });
  }

  finish(session: number): string {
    const decoder = this.decoders.get(session);
    if (!decoder) return '';
    this.decoders.delete(session);
    return decoder.decode();
  }

  get size(): number {
    return this.decoders.size;
  }
}
