#!/usr/bin/env python3
"""The performance table: each row's figure next to its floor or reference, measured in the
same run (Google Benchmark's interleaved repetitions, medians; CPU time for CPU-bound rows),
printed with the ratio.

    python3 bench/ratios.py [build-dir] [--repetitions N] [--only ROW-SUBSTRING]
"""
import argparse
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (row, binary, measured benchmark, reference benchmark, reference's name, asked-for ratio)
ROWS = [
    ("SGX DCAP quote appraisal (genuine quote)", "bench_sgx_appraisal", "BM_SgxAppraisal_GenuineQuote",
     "BM_SgxAppraisalFloor", "its 7 P-256 verifies, keys parsed", 1.5),
    ("SEV-SNP verdict (Milan report)", "bench_snp_verdict", "BM_SnpVerdict", "BM_SnpVerdictFloor",
     "3 RSA-4096 + 1 P-384 verify", 1.12),
    ("X25519 agreement", "bench_kiv_crypto", "BM_X25519_Agree", "BM_X25519_AgreeFloor",
     "EVP_PKEY_derive alone", 1.2),
] + [
    # Each direction against OpenSSL's own loop for it (an open sets and checks the tag).
    (f"ChaCha20-Poly1305 {op} {n} B", "bench_kiv_crypto", f"BM_ChaCha{op.capitalize()}/{n}", f"BM_ChaCha{floor}/{n}",
     f"speed {flag}-aead loop", 1.3)
    for op, floor, flag in (("seal", "Floor", ""), ("open", "OpenFloor", "-decrypt "))
    for n in (16, 64, 256, 1024)
] + [
    (f"chat list, {n:,} chats", "bench_markdown_chat", f"BM_ListChatSummaries/{n}/real_time",
     f"BM_ListChatSummariesFloor/{n}/real_time", "walk + front matters", None)
    for n in (1000, 10000)
] + [
    (f"chat list's first 100 rows, {n:,} chats", "bench_markdown_chat", f"BM_ListChatSummaryFirstPage/{n}/real_time",
     f"BM_ListChatSummaries/{n}/real_time", "the whole chat list", None)
    for n in (1000, 10000)
] + [
    (f"message update with memo, {n:,} chats", "bench_markdown_chat",
     f"BM_UpdateChatMessage1MBWithFolderHints/{n}/real_time", f"BM_UpdateChatMessage1MBFloor/{n}/real_time",
     "read + atomic write of 1 MB", None)
    for n in (1000, 10000)
]

UNIT_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def run_binary(path, names, repetitions):
    pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
    out = subprocess.run(
        [path, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    # A binary may print more after its report (bench_sgx_appraisal adds `openssl speed`).
    report, _ = json.JSONDecoder().raw_decode(out.lstrip())
    # CPU-bound rows are compared on CPU time, which other processes on a shared machine disturb
    # far less than wall time; rows that wait on the disk (named .../real_time) on wall time.
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            clock = "real_time" if b["run_name"].endswith("/real_time") else "cpu_time"
            medians[b["run_name"]] = b[clock] * UNIT_NS[b["time_unit"]]
    return medians


def openssl_speed_floor():
    """3 RSA-4096 verifies + 1 ECDSA P-384 verify as `openssl speed` times them (ns); its
    machine-readable lines give signs and verifies per second."""
    out = subprocess.run(["openssl", "speed", "-mr", "-seconds", "1", "rsa4096", "ecdsap384"],
                         capture_output=True, text=True).stdout
    rsa = re.search(r"^\+F2:\d+:4096:[\d.e-]+:([\d.e-]+)", out, re.M)
    ec = re.search(r"^\+F4:\d+:384:[\d.e-]+:([\d.e-]+)", out, re.M)
    if not rsa or not ec:
        return None
    return (3 / float(rsa.group(1)) + 1 / float(ec.group(1))) * 1e9


# The first screen's script budget: the React renderer (react, react-dom, scheduler) plus this
# much of everything else, before compression.
BUDGET_BESIDES_RENDERER = 250 * 1024
RENDERER_PACKAGES = ("react", "react-dom", "scheduler")


def renderer_bytes():
    """Bytes of the React renderer as the page's build bundles it (production, minified): the
    three packages' production entries alone, built the same way."""
    script = (
        "import { build } from 'vite';"
        "const out = await build({ logLevel: 'silent', configFile: false, mode: 'production',"
        "  build: { write: false, minify: true,"
        "    rollupOptions: { input: 'virtual:renderer', preserveEntrySignatures: 'strict' } },"
        "  plugins: [{ name: 'renderer', resolveId: (id) => (id === 'virtual:renderer' ? id : null),"
        "    load: (id) => (id === 'virtual:renderer' ? \"export * from 'react'; export * from 'react-dom';"
        " export * from 'react-dom/client'; export * as S from 'scheduler';\" : null) }] });"
        "const chunks = (Array.isArray(out) ? out : [out])[0].output.filter((c) => c.type === 'chunk');"
        "console.log(chunks.reduce((n, c) => n + Buffer.byteLength(c.code), 0));")
    res = subprocess.run(["node", "--input-type=module", "-e", script], cwd=os.path.join(ROOT, "web"),
                         capture_output=True, text=True, env={**os.environ, "NODE_ENV": "production"})
    try:
        return int(res.stdout.strip().splitlines()[-1])
    except (IndexError, ValueError):
        return None


def first_screen_script_bytes(dist):
    """Bytes of the scripts the start page loads before its first screen (entry + preloads)."""
    with open(os.path.join(dist, "index.html"), encoding="utf-8") as f:
        html = f.read()
    srcs = re.findall(r'<script[^>]*type="module"[^>]*src="([^"]+)"', html)
    srcs += re.findall(r'<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"', html)
    total = sum(os.path.getsize(os.path.join(dist, s.lstrip("/"))) for s in set(srcs))
    every = sum(os.path.getsize(os.path.join(dist, "assets", n))
                for n in os.listdir(os.path.join(dist, "assets")) if n.endswith(".js"))
    return total, every


def human(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def script_row(table, failed_label, cmd, make_row, cwd=None, errors=(IndexError, ValueError, KeyError)):
    """Runs a benchmark script whose last line of output is its figures as JSON, and adds the
    row `make_row` makes of them, or a failed row with the end of its error output."""
    res = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    try:
        table.append(make_row(json.loads(res.stdout.strip().splitlines()[-1])))
    except errors:
        table.append((failed_label, "failed", res.stderr.strip()[-200:], "", "", ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--only", default="")
    parser.add_argument("--window-rounds", type=int, default=7)
    args = parser.parse_args()
    rows = [r for r in ROWS if args.only.lower() in r[0].lower()]

    by_binary = {}
    for row in rows:
        by_binary.setdefault(row[1], set()).update({row[2], row[3]})
    medians = {}
    for binary, names in by_binary.items():
        print(f"running {binary} ({args.repetitions} interleaved repetitions)...", file=sys.stderr, flush=True)
        medians.update(run_binary(os.path.join(args.build, "bench", binary), sorted(names), args.repetitions))

    table = []
    for name, _, measured, reference, ref_name, asked in rows:
        m, r = medians.get(measured), medians.get(reference)
        if m is None or r is None:
            table.append((name, "missing", ref_name, "", "", ""))
            continue
        ratio = m / r
        verdict = "" if asked is None else ("ok" if ratio <= asked else "over")
        table.append((name, human(m), f"{ref_name}: {human(r)}", f"{ratio:.2f}x",
                      "" if asked is None else f"{asked:.2f}x", verdict))

    if not args.only or "snp" in args.only.lower():
        floor = openssl_speed_floor()
        m = medians.get("BM_SnpVerdict")
        if floor and m:
            table.append(("SEV-SNP verdict vs openssl speed", human(m),
                          f"speed rsa4096 x3 + ecdsap384: {human(floor)}", f"{m / floor:.2f}x", "", ""))

    if not args.only or "window" in args.only.lower():
        script_row(table, "window start to a responsive page",
                   ["node", os.path.join(ROOT, "bench", "window_start.mjs"), args.build, str(args.window_rounds)],
                   lambda w: ("window start to a responsive page", human(w["app_ms"] * 1e6),
                              f"bare window: {human(w['bare_ms'] * 1e6)}", f"{w['app_ms'] / w['bare_ms']:.2f}x",
                              "1.50x", "ok" if w["app_ms"] / w["bare_ms"] <= 1.5 else "over"))

    if not args.only or "rest" in args.only.lower():
        script_row(table, "window at rest after start",
                   ["node", os.path.join(ROOT, "bench", "window_idle.mjs"), args.build],
                   lambda i: (f"window at rest after start, processor time in {i['seconds']:g} s",
                              f"{i['app_s']:.2f} s", f"bare window: {i['bare_s']:.2f} s", "", "", ""))

    if not args.only or "sidebar" in args.only.lower():
        def sidebar_rows(s):
            table.append((f"sidebar first paint, {s['chats']:,} chats", human(s["sidebar_ms"] * 1e6),
                          f"empty chat folder: {human(s['empty_sidebar_ms'] * 1e6)}",
                          f"{s['sidebar_ms'] / s['empty_sidebar_ms']:.2f}x", "1.20x",
                          "ok" if s["sidebar_ms"] / s["empty_sidebar_ms"] <= 1.2 else "over"))
            return (f"first chat row, {s['chats']:,} chats", human(s["first_row_ms"] * 1e6),
                    f"empty chat folder's sidebar: {human(s['empty_sidebar_ms'] * 1e6)}",
                    f"{s['first_row_ms'] / s['empty_sidebar_ms']:.2f}x", "", "")
        script_row(table, "sidebar first paint",
                   ["node", os.path.join(ROOT, "bench", "sidebar_first_paint.mjs"), args.build,
                    str(args.window_rounds)], sidebar_rows)

    if not args.only or "message list" in args.only.lower():
        # The page's script work per streamed delta (production React build, document without layout).
        script_row(table, "message list frame", ["npm", "run", "--silent", "bench:list"],
                   lambda m: ("message list frame, 500 messages, 50,000-char reply", human(m["median_ms"] * 1e6),
                              f"goal {m['goal_ms']:g} ms (p95 {human(m['p95_ms'] * 1e6)})",
                              f"{m['median_ms'] / m['goal_ms']:.2f}x", "1.00x",
                              "ok" if m["median_ms"] <= m["goal_ms"] else "over"),
                   cwd=os.path.join(ROOT, "web"))
        script_row(table, "message list frame in the window",
                   ["node", os.path.join(ROOT, "bench", "message_list_window.mjs"), args.build],
                   lambda m: ("message list frame in the window (with layout)", human(m["median_ms"] * 1e6),
                              f"text change + layout alone: {human(m['bare_layout_ms'] * 1e6)}",
                              f"{m['median_ms'] / m['bare_layout_ms']:.2f}x", "", ""),
                   errors=(IndexError, ValueError, KeyError, ZeroDivisionError))

    if not args.only or "long chat" in args.only.lower():
        script_row(table, "open a long chat", ["node", os.path.join(ROOT, "bench", "open_long_chat.mjs"), args.build],
                   lambda o: (f"open a long chat, {o['messages']:,} messages, until its newest is drawn",
                              human(o["open_ms"] * 1e6), f"goal {o['goal_ms']:g} ms ({o['drawn']} messages drawn)",
                              f"{o['open_ms'] / o['goal_ms']:.2f}x", "1.00x",
                              "ok" if o["open_ms"] <= o["goal_ms"] else "over"))

    if not args.only or "memory" in args.only.lower():
        script_row(table, "web process memory after sends",
                   ["node", os.path.join(ROOT, "bench", "web_memory_sends.mjs"), args.build],
                   lambda m: (f"web process memory after {m['sends']} sends", f"{m['last_mib']:.0f} MiB",
                              f"after {m['first']} sends: {m['first_mib']:.0f} MiB", f"{m['ratio']:.2f}x",
                              f"{m['goal_ratio']:.2f}x", "ok" if m["ratio"] <= m["goal_ratio"] else "over"))

    if not args.only or "script" in args.only.lower():
        dist = os.path.join(ROOT, "web", "dist")
        renderer = renderer_bytes()
        if os.path.isdir(dist) and renderer:
            first, every = first_screen_script_bytes(dist)
            budget = renderer + BUDGET_BESIDES_RENDERER
            table.append(("first screen's script (uncompressed)", f"{first / 1024:.0f} KB",
                          f"renderer {renderer / 1024:.0f} KB + 250 KB: {budget / 1024:.0f} KB; "
                          f"all scripts {every / 1024:.0f} KB", f"{first / budget:.2f}x", "1.00x",
                          "ok" if first <= budget else "over"))
        else:
            table.append(("first screen's script", "failed", "no web/dist or the renderer did not build", "", "", ""))

    head = ("path", "now", "floor / reference", "ratio", "asked", "")
    widths = [max(len(str(r[i])) for r in table + [head]) for i in range(len(head))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in table:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")


if __name__ == "__main__":
    main()
