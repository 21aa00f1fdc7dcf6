// Pictures sent with a message: small ones as they are, others re-encoded as JPEG at the
// longest side the engines accept, through the browser's own decoder and canvas.
import {
  IMAGE_AS_IS_BYTES,
  IMAGE_JPEG_QUALITY,
  IMAGE_MAX_SIDE,
  MAX_IMAGE_BYTES,
} from './ingestTypes';

export interface PreparedImage {
  bytes: Uint8Array;
  mime: string;
}

export type ImagePlan = 'too_large' | 'as_is' | 'reencode';

/** What to do with a picture of this size and these pixel dimensions. */
export function planImage(byteLength: number, width: number, height: number): ImagePlan {
  if (byteLength > MAX_IMAGE_BYTES) return 'too_large';
  if (byteLength <= IMAGE_AS_IS_BYTES && Math.max(width, height) <= IMAGE_MAX_SIDE) return 'as_is';
  return 'reencode';
}

/** The size that fits the longest side into `maxSide`, never enlarged. */
export function scaledSize(
  width: number,
  height: number,
  maxSide = IMAGE_MAX_SIDE,
): { width: number; height: number } {
  const longest = Math.max(width, height);
  if (longest <= maxSide) return { width, height };
  const factor = maxSide / longest;
  return {
    width: Math.max(1, Math.round(width * factor)),
    height: Math.max(1, Math.round(height * factor)),
  };
}

/** Decoded picture and its encoder: the browser's by default, replaceable in tests. */
export interface ImageCodec {
  size(bytes: Uint8Array, mime: string): Promise<{ width: number; height: number }>;
  toJpeg(
    bytes: Uint8Array,
    mime: string,
    width: number,
    height: number,
    quality: number,
  ): Promise<Uint8Array>;
}

export const browserImageCodec: ImageCodec = {
  async size(bytes, mime) {
    const bitmap = await createImageBitmap(new Blob([bytes.slice()], { type: mime }));
    const size = { width: bitmap.width, height: bitmap.height };
    bitmap.close();
    return size;
  },
  async toJpeg(bytes, mime, width, height, quality) {
    const bitmap = await createImageBitmap(new Blob([bytes.slice()], { type: mime }));
    try {
      let blob: Blob | null;
      if (typeof OffscreenCanvas === 'function') {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext('2d');
        if (!context) throw new Error('no 2d canvas');
        context.fillStyle = '#fff';
        context.fillRect(0, 0, width, height);
        context.drawImage(bitmap, 0, 0, width, height);
        blob = await canvas.convertToBlob({ type: 'image/jpeg', quality });
      } else {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d');
        if (!context) throw new Error('no 2d canvas');
        context.fillStyle = '#fff';
        context.fillRect(0, 0, width, height);
        context.drawImage(bitmap, 0, 0, width, height);
        blob = await new Promise<Blob | null>((resolve) =>
          canvas.toBlob(resolve, 'image/jpeg', quality),
        );
      }
      if (!blob) throw new Error('the picture could not be encoded');
      return new Uint8Array(await blob.arrayBuffer());
    } finally {
      bitmap.close();
    }
  },
};

/** The picture as it goes with the message, or null when it is over the size limit. */
export async function prepareImageForSend(
  bytes: Uint8Array,
  mime: string,
  codec: ImageCodec = browserImageCodec,
): Promise<PreparedImage | null> {
  if (bytes.length > MAX_IMAGE_BYTES) return null;
  const { width, height } = await codec.size(bytes, mime);
  if (planImage(bytes.length, width, height) === 'as_is') return { bytes, mime };
  const target = scaledSize(width, height);
  return {
    bytes: await codec.toJpeg(bytes, mime, target.width, target.height, IMAGE_JPEG_QUALITY),
    mime: 'image/jpeg',
  };
}
