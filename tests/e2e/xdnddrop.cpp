// Drops files on a window the way a file manager does, by the X drag-and-drop
// protocol (XDND, version 5): enter, position, drop, then the file list as
// text/uri-list when the window asks for the selection. Exits 0 once the
// window says it has finished with the drop, 1 when it refuses the drop or
// does not answer within 10 s, 2 on bad usage or no display.
//
// Usage: xdnddrop WINDOW FILE...   (WINDOW as xdotool prints it)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// file:///path with everything but unreserved characters and '/' escaped.
std::string urifor(const char* path) {
  // Each escaped byte becomes '%' followed by two upper-case hex digits, high nibble first; for
  // example a space (0x20) becomes "%20".
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Iterating as unsigned char keeps bytes above 0x7F non-negative, so c >> 4 stays within 0..15
  // as an index into hex.
  for (const unsigned char c : std::string(path)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

// Interned once per connection. With only_if_exists False the server creates any atom that does
// not exist yet, so every member names a real atom.
struct atoms {
  Atom aware, selection, enter, position, status, drop, finished, copy, urilist;
  explicit atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        urilist(XInternAtom(d, "text/uri-list", False)) {}
};

// Sends a format-32 client message with five long slots straight to target. With an empty event
// mask it goes to the client that created that window; XFlush pushes it out now, because the event
// loop may sit in poll with the request still in Xlib's buffer.
void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

// The next event, or false when none came before `deadline`.
bool nextevent(Display* d, XEvent& e, std::chrono::steady_clock::time_point deadline) {
  // Checks Xlib's queue first, because events already read into it do not make the socket
  // readable. poll then waits on the connection for at most the time left, and the loop checks
  // again when it wakes or times out.
  for (;;) {
    if (XPending(d) > 0) {
      XNextEvent(d, &e);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: xdnddrop WINDOW FILE...\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fputs("xdnddrop: cannot open the display\n", stderr);
    return 2;
  }
  // Base 0 accepts decimal or 0x-prefixed hex; text that is not a number gives 0.
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const atoms a(d);

  // The window must say which protocol versions it takes.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads only the first long of XdndAware, the highest version the window takes; an absent
  // property comes back with count 0.
  if (XGetWindowProperty(d, target, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success ||
      count == 0) {
    std::fputs("xdnddrop: the window takes no drops (no XdndAware)\n", stderr);
    return 1;
  }
  // Sends the lower of 5 and the window's version, so a window advertising 3 gets version-3
  // messages.
  const long version = std::min(5L, static_cast<long>(*reinterpret_cast<Atom*>(data)));
  XFree(data);

  std::string list;
  // One URI per file, in argument order, each ending in CRLF as text/uri-list requires.
  for (int i = 2; i < argc; ++i) list += urifor(argv[i]) + "\r\n";

  // An unmapped 1x1 window that only serves as the drag source's id and the XdndSelection owner,
  // so status, finished and selection requests come back to this client.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, a.selection, source, CurrentTime);

  // Over the middle of the window.
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, target, &attributes);
  int x = 0, y = 0;
  Window child = None;
  // XdndPosition carries root-window coordinates, so the centre of target is translated to the
  // root.
  XTranslateCoordinates(d, target, DefaultRootWindow(d), attributes.width / 2,
                        attributes.height / 2, &x, &y, &child);

  const long src = static_cast<long>(source);
  // The version goes in the top byte of l[1]; bit 0 is left clear, so the types are only those in
  // l[2..4], here text/uri-list alone.
  send(d, target, a.enter, src, version << 24, static_cast<long>(a.urilist), 0, 0);
  // x goes in the high 16 bits of l[2] and y in the low 16; for example (400, 300) gives
  // 0x0190012C. The proposed action is copy.
  send(d, target, a.position, src, 0, (long{x} << 16) | y, CurrentTime, static_cast<long>(a.copy));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool dropped = false;
  XEvent e;
  while (nextevent(d, e, deadline)) {
    // Only the first status leads to the drop; any status after dropped is set is ignored.
    if (e.type == ClientMessage && e.xclient.message_type == a.status && !dropped) {
      if ((e.xclient.data.l[1] & 1) == 0) {
        std::fputs("xdnddrop: the window refuses the drop\n", stderr);
        return 1;
      }
      send(d, target, a.drop, src, 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      reply.xselection.property = None;
      if (r.target == a.urilist) {
        XChangeProperty(d, r.requestor, r.property, a.urilist, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
      // Any XdndFinished counts as success, whatever its accepted bit says.
      XCloseDisplay(d);
      return 0;
    }
  }
  std::fputs(dropped ? "xdnddrop: the window never finished the drop\n"
                     : "xdnddrop: the window never answered the drop's position\n",
             stderr);
  return 1;
}
