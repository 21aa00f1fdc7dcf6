// Reading PDFs with pdf.js: page texts, page renders, page pictures and attached files. The
// parser runs in pdf.js's worker, loaded from the page's own files.
import type * as PdfJs from 'pdfjs-dist';

type PdfJsModule = typeof PdfJs;
type PdfDocument = PdfJs.PDFDocumentProxy;

export interface PdfPicture {
  bytes: Uint8Array;
  width: number;
  height: number;
}

export interface PdfAttachment {
  name: string;
  bytes: Uint8Array;
}

export interface PdfReader {
  pageCount: number;
  pageTexts(): Promise<string[]>;
  attachments(): Promise<PdfAttachment[]>;
  /** The page (from 0) rendered as PNG, or null where the page cannot draw. */
  renderPage(pageIndex: number, scale: number): Promise<Uint8Array | null>;
  /** The page's pictures of at least `minSide` pixels each way, as PNG. */
  pictures(pageIndex: number, minSide: number): Promise<PdfPicture[]>;
  close(): Promise<void>;
}

/** pdf.js and the worker its parser runs in (none under Node, where it parses in-line). */
export interface PdfJsSetup {
  pdfjs: PdfJsModule;
  worker?: PdfJs.PDFWorker;
}

/**
 * A worker made by the page itself from the page's own script file. pdf.js would otherwise
 * wrap a script of a custom-scheme page in a blob: worker (it takes such an origin for a
 * foreign one), which the document policy refuses.
 */
export function pdfWorkerFromUrl(pdfjs: PdfJsModule, url: string): PdfJs.PDFWorker {
  return pdfjs.PDFWorker.create({ port: new Worker(url, { type: 'module' }) });
}

async function loadBrowserPdfJs(): Promise<PdfJsSetup> {
  const [pdfjs, workerUrl] = await Promise.all([
    import('pdfjs-dist'),
    import('pdfjs-dist/build/pdf.worker.min.mjs?url'),
  ]);
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl.default;
  if (typeof Worker !== 'function') return { pdfjs };
  return { pdfjs, worker: pdfWorkerFromUrl(pdfjs, workerUrl.default) };
}

let loader: () => Promise<PdfJsSetup> = loadBrowserPdfJs;
let loaded: Promise<PdfJsSetup> | null = null;

/** Tests running under Node hand in pdf.js's build for Node; null restores the page's own. */
export function setPdfJsLoader(next: (() => Promise<PdfJsSetup>) | null): void {
  loader = next ?? loadBrowserPdfJs;
  loaded = null;
}

function pdfJs(): Promise<PdfJsSetup> {
  loaded ??= loader().catch((error: unknown) => {
    loaded = null;
    throw error;
  });
  return loaded;
}

interface PictureCanvas {
  width: number;
  height: number;
  getContext(kind: '2d'): CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
}

function makeCanvas(width: number, height: number): PictureCanvas | null {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

async function canvasToPng(canvas: PictureCanvas): Promise<Uint8Array | null> {
  let blob: Blob | null;
  if (typeof OffscreenCanvas === 'function' && canvas instanceof OffscreenCanvas)
    blob = await canvas.convertToBlob({ type: 'image/png' });
  else
    blob = await new Promise<Blob | null>((resolve) =>
      (canvas as HTMLCanvasElement).toBlob(resolve, 'image/png'),
    );
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

interface PdfImageObject {
  width: number;
  height: number;
  bitmap?: ImageBitmap;
  data?: Uint8ClampedArray | Uint8Array;
  kind?: number;
}

/** RGBA pixels of a decoded pdf.js picture (grey 1 bit, RGB 24 bit or RGBA 32 bit). */
function rgbaOf(image: PdfImageObject): Uint8ClampedArray<ArrayBuffer> | null {
  const { width, height, data, kind } = image;
  if (!data) return null;
  const out = new Uint8ClampedArray(width * height * 4);
  if (kind === 3) out.set(data.subarray(0, out.length));
  else if (kind === 2) {
    for (let i = 0, j = 0; j < out.length; i += 3, j += 4) {
      out[j] = data[i]!;
      out[j + 1] = data[i + 1]!;
      out[j + 2] = data[i + 2]!;
      out[j + 3] = 255;
    }
  } else if (kind === 1) {
    const rowBytes = (width + 7) >> 3;
    for (let y = 0; y < height; y += 1)
      for (let x = 0; x < width; x += 1) {
        const bit = (data[y * rowBytes + (x >> 3)]! >> (7 - (x & 7))) & 1;
        const j = (y * width + x) * 4;
        out[j] = out[j + 1] = out[j + 2] = bit ? 255 : 0;
        out[j + 3] = 255;
      }
  } else return null;
  return out;
}

function objectOf(page: PdfJs.PDFPageProxy, name: string): Promise<PdfImageObject | null> {
  const objs = name.startsWith('g_') ? page.commonObjs : page.objs;
  return new Promise((resolve) => {
    try {
      objs.get(name, (value: unknown) => resolve((value as PdfImageObject) ?? null));
    } catch {
      resolve(null);
    }
  });
}

class PdfJsReader implements PdfReader {
  constructor(
    private readonly pdfjs: PdfJsModule,
    private readonly doc: PdfDocument,
  ) {}

  get pageCount(): number {
    return this.doc.numPages;
  }

  async pageTexts(): Promise<string[]> {
    const texts: string[] = [];
    for (let n = 1; n <= this.doc.numPages; n += 1) {
      const page = await this.doc.getPage(n);
      const content = await page.getTextContent();
      let text = '';
      for (const item of content.items) {
        if (!('str' in item)) continue;
        text += item.str;
        if (item.hasEOL) text += '\n';
      }
      texts.push(text.trim());
      await yieldToEventLoop();
    }
    return texts;
  }

  async attachments(): Promise<PdfAttachment[]> {
    const found: PdfAttachment[] = [];
    const catalog = (await this.doc.getAttachments().catch(() => null)) as Record<
      string,
      { filename?: string; rawFilename?: string; content?: Uint8Array }
    > | null;
    for (const [key, entry] of Object.entries(catalog ?? {})) {
      if (entry?.content)
        found.push({ name: entry.filename || entry.rawFilename || key, bytes: entry.content });
    }
    for (let n = 1; n <= this.doc.numPages; n += 1) {
      const page = await this.doc.getPage(n);
      const annotations = (await page.getAnnotations().catch(() => [])) as {
        annotationType?: number;
        file?: { filename?: string; content?: Uint8Array };
      }[];
      for (const a of annotations) {
        if (a.file?.content)
          found.push({ name: a.file.filename || `page-${n}`, bytes: a.file.content });
      }
    }
    return found;
  }

  async renderPage(pageIndex: number, scale: number): Promise<Uint8Array | null> {
    const page = await this.doc.getPage(pageIndex + 1);
    const viewport = page.getViewport({ scale });
    const canvas = makeCanvas(Math.ceil(viewport.width), Math.ceil(viewport.height));
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return null;
    await page.render({
      canvas: canvas as HTMLCanvasElement,
      canvasContext: context as CanvasRenderingContext2D,
      viewport,
    }).promise;
    return canvasToPng(canvas);
  }

  async pictures(pageIndex: number, minSide: number): Promise<PdfPicture[]> {
    const page = await this.doc.getPage(pageIndex + 1);
    const ops = await page.getOperatorList();
    const { OPS } = this.pdfjs;
    const names: string[] = [];
    ops.fnArray.forEach((fn, i) => {
      if (fn === OPS.paintImageXObject || fn === OPS.paintImageXObjectRepeat) {
        const name = (ops.argsArray[i] as unknown[])[0];
        if (typeof name === 'string' && !names.includes(name)) names.push(name);
      }
    });
    const pictures: PdfPicture[] = [];
    for (const name of names) {
      const image = await objectOf(page, name);
      if (!image || image.width < minSide || image.height < minSide) continue;
      const canvas = makeCanvas(image.width, image.height);
      const context = canvas?.getContext('2d');
      if (!canvas || !context) continue;
      if (image.bitmap) context.drawImage(image.bitmap, 0, 0);
      else {
        const rgba = rgbaOf(image);
        if (!rgba) continue;
        context.putImageData(
          new ImageData(rgba as Uint8ClampedArray<ArrayBuffer>, image.width, image.height),
          0,
          0,
        );
      }
      const bytes = await canvasToPng(canvas);
      if (bytes) pictures.push({ bytes, width: image.width, height: image.height });
    }
    return pictures;
  }

  async close(): Promise<void> {
    await this.doc.destroy();
  }
}

export function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export async function openPdf(bytes: Uint8Array): Promise<PdfReader> {
  const { pdfjs, worker } = await pdfJs();
  const doc = await pdfjs.getDocument({
    data: bytes.slice(),
    ...(worker ? { worker } : {}),
    isEvalSupported: false,
    useWorkerFetch: false,
    stopAtErrors: false,
  }).promise;
  return new PdfJsReader(pdfjs, doc);
}
