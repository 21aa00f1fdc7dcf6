/* Test peer: asks a top-level X window to close, as a window manager does when the user
 * clicks its close button (a WM_DELETE_WINDOW client message).
 *   xclose <title-substring> [timeout-seconds]
 * Waits for a window whose WM_NAME or _NET_WM_NAME contains the text; exits 0 once the
 * message is sent, 1 when no such window appeared in time. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int title_matches(Display* d, Window w, const char* needle) {
  Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  int found = 0;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    found = strstr((const char*)data, needle) != NULL;
    XFree(data);
  }
  if (!found) {
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
      found = strstr(name, needle) != NULL;
      XFree(name);
    }
  }
  return found;
}

static Window find(Display* d, Window root, const char* needle) {
  Window parent, *children = NULL;
  unsigned int n = 0;
  if (title_matches(d, root, needle)) return root;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  Window hit = 0;
  for (unsigned int i = 0; i < n && !hit; ++i) hit = find(d, children[i], needle);
  if (children) XFree(children);
  return hit;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: xclose <title> [timeout-seconds]\n");
    return 2;
  }
  const int timeout = argc > 2 ? atoi(argv[2]) : 20;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xclose: cannot open display\n");
    return 1;
  }
  const time_t deadline = time(NULL) + timeout;
  Window w = 0;
  while (!(w = find(d, DefaultRootWindow(d), argv[1]))) {
    if (time(NULL) > deadline) return 1;
    usleep(100 * 1000);
  }
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
