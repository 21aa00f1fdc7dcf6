#!/usr/bin/env python3
"""Time from `make run` to the window's first paint of the page, on a private X server.

    python3 bench/make_run_first_paint.py [runs] [command...]

(with a command, that command is timed instead of `make run`, e.g. `build/quorvel` alone)

Each run starts `make run` in the project folder with a private home, and watches the X
server's screen until the page shows: more than a handful of distinct byte values in the
screen image (text and borders), where the bare server and an empty window have two or three.
Then it ends that `make run`. Prints each time and the median, in seconds.
"""
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XFree.argtypes = [ctypes.c_void_p]
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
WIDTH, HEIGHT = 1280, 900


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(read_fd, 16)
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def distinct_bytes(display, root):
    image_ptr = X.XGetImage(display, root, 0, 0, WIDTH, HEIGHT, ALL_PLANES, Z_PIXMAP)
    if not image_ptr:
        return 0
    image = XImage.from_address(image_ptr)
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    X.XFree(image.data)
    X.XFree(image_ptr)
    return len(set(data))


def one_run(display_name, display, root, command):
    home = tempfile.mkdtemp(prefix="quorvel-first-paint-")
    env = dict(os.environ, DISPLAY=display_name, GDK_BACKEND="x11", NO_AT_BRIDGE="1", HOME=home,
               XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
               XDG_STATE_HOME=f"{home}/state")
    start = time.monotonic()
    run = subprocess.Popen(command, cwd=PROJECT, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        while distinct_bytes(display, root) <= 16:
            if run.poll() is not None:
                raise RuntimeError(f"make run ended with {run.returncode} before the page showed")
            time.sleep(0.02)
        return time.monotonic() - start
    finally:
        os.killpg(run.pid, signal.SIGTERM)
        run.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    xvfb, display_name = start_xvfb()
    try:
        display = X.XOpenDisplay(display_name.encode())
        root = X.XDefaultRootWindow(display)
        command = sys.argv[2:] or ["make", "-s", "run"]
        times = [one_run(display_name, display, root, command) for _ in range(runs)]
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(" ".join(sys.argv[2:]) or "make run", "to first paint (s):", " ".join(f"{t:.2f}" for t in times))
    print(f"median {statistics.median(times):.2f} s")


if __name__ == "__main__":
    main()
