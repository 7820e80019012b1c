// X client for the desktop benchmark.
//   bench_desktop_x launch NAME PROGRAM [ARGS...]
//     starts PROGRAM and waits until a top-level window titled NAME is mapped; prints "PID MILLISECONDS WINDOW" and leaves the program running.
//   bench_desktop_x iconify WINDOW
//     does what a window manager does when the user minimizes a window: unmaps it and marks it
//     iconic (WM_STATE), so the program sees itself minimized.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

struct Display_ {
  Display* d = XOpenDisplay(nullptr);
  ~Display_() { if (d) XCloseDisplay(d); }
};

bool Titled(Display* d, Window w, const char* name) {
  char* title = nullptr;
  bool match = false;
  if (XFetchName(d, w, &title) && title) match = std::strcmp(title, name) == 0;
  if (title) XFree(title);
  return match;
}

int Launch(int argc, char** argv) {
  if (argc < 4) return 2;
  Display_ x;
  if (!x.d) { std::fprintf(stderr, "no X display\n"); return 1; }
  Window root = DefaultRootWindow(x.d);
  XSelectInput(x.d, root, SubstructureNotifyMask);
  XSync(x.d, False);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  const char* name = argv[2];
  Window found = 0;
  const int fd = ConnectionNumber(x.d);
  while (!found) {
    if (!XPending(x.d)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) { std::fprintf(stderr, "no window \"%s\"\n", name); return 1; }
      continue;
    }
    XEvent e;
    XNextEvent(x.d, &e);
    if (e.type == MapNotify && Titled(x.d, e.xmap.window, name)) found = e.xmap.window;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d %.1f 0x%lx\n", int(pid), ms, static_cast<unsigned long>(found));
  return 0;
}

int Iconify(int argc, char** argv) {
  if (argc < 3) return 2;
  Display_ x;
  if (!x.d) return 1;
  Window w = std::strtoul(argv[2], nullptr, 0);
  Atom wmState = XInternAtom(x.d, "WM_STATE", False);
  long state[2] = {IconicState, None};
  XChangeProperty(x.d, w, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state), 2);
  XUnmapWindow(x.d, w);
  XSync(x.d, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGCHLD, SIG_DFL);
  if (argc >= 2 && std::strcmp(argv[1], "launch") == 0) return Launch(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "iconify") == 0) return Iconify(argc, argv);
  std::fprintf(stderr, "usage: bench_desktop_x launch NAME PROGRAM [ARGS...] | iconify WINDOW\n");
  return 2;
}
