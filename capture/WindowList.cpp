#include "WindowList.h"

#include <algorithm>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <QGuiApplication>
#include <cstring>

namespace dodori {

namespace {

// Lists longer than this are cut: the list comes from another program.
constexpr uint32_t kMaxWindows = 4096;
// Property lengths are requested in 32-bit words, so 1024 words make 4096 bytes; a longer title is
// cut there.
constexpr uint32_t kMaxTitleWords = 1024;  // 4 KB of title text

// xcb allocates replies with malloc, so they must be released with free and not delete.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&free)>;

// The calls in this file pass no error pointer, so a failed request shows only as a null reply;
// test the result before using it.
template <typename T>
XcbReply<T> Reply(T* reply) {
  return XcbReply<T>(reply, &free);
}

// The 1 means "only if it exists": a name no client has registered gives XCB_ATOM_NONE instead of
// creating an atom. Property answers that value with empty bytes without asking the server.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto reply = Reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's bytes, at most maxWords 32-bit words of it.
QByteArray Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t maxWords) {
  if (property == XCB_ATOM_NONE) return {};
  auto reply = Reply(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, maxWords), nullptr));
  // A property the window lacks still gets a reply, with type none. One stored under a type other
  // than the requested one comes back with no value bytes, so callers see empty in both cases.
  if (!reply || reply->type == XCB_ATOM_NONE) return {};
  const int length = xcb_get_property_value_length(reply.get());
  return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

// xcb packs 32-bit property items in four bytes each, whatever the size of long. Trailing bytes
// short of a word are dropped: 10 bytes give 2 words.
std::vector<uint32_t> Words(const QByteArray& bytes) {
  std::vector<uint32_t> words(size_t(bytes.size()) / 4);
  if (!words.empty()) memcpy(words.data(), bytes.constData(), words.size() * 4);
  return words;
}

// Looked up once per listing and passed along, which saves a round trip per name for every window.
// WM_NAME and WM_CLASS are missing here because xcb predefines their atoms.
struct Atoms {
  xcb_atom_t stacking, pid, name, utf8, frame;
};

// Bottom to top: the manager's stacking list, else the root's children.
std::vector<uint32_t> StackBottomToTop(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms) {
  std::vector<uint32_t> ids = Words(Property(c, root, atoms.stacking, XCB_ATOM_WINDOW, kMaxWindows));
  if (!ids.empty()) return ids;
  // The server also reports children bottom to top, so the caller's reversal suits either source.
  auto tree = Reply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = std::min<int>(xcb_query_tree_children_length(tree.get()), int(kMaxWindows));
  return std::vector<uint32_t>(children, children + count);
}

// Prefers the UTF-8 title and falls back to the older WM_NAME, whose STRING type is Latin-1.
// Decoding one as the other would garble non-ASCII titles.
QString Title(xcb_connection_t* c, xcb_window_t w, const Atoms& atoms) {
  QByteArray title = Property(c, w, atoms.name, atoms.utf8, kMaxTitleWords);
  if (title.isEmpty()) return QString::fromLatin1(Property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, kMaxTitleWords));
  return QString::fromUtf8(title);
}

// WM_CLASS holds the instance name and the class name, each ending in a zero byte.
QString ClassName(xcb_connection_t* c, xcb_window_t w) {
  const QByteArray both = Property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
  const QList<QByteArray> parts = both.split('\0');
  // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty tail, so index 1 is the class name.
  // A missing property splits into a single empty part and gives an empty name.
  return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
}

std::optional<Edges> ScreenRect(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, const Atoms& atoms) {
  auto geometry = Reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  if (!geometry) return std::nullopt;
  // Geometry positions are relative to the parent, which may be a manager's frame, so the window's
  // own origin is translated to root coordinates instead.
  auto at = Reply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
  if (!at) return std::nullopt;
  Edges r{at->dst_x, at->dst_y, at->dst_x + geometry->width, at->dst_y + geometry->height};
  // The manager's frame belongs to the window as the user sees it.
  const std::vector<uint32_t> frame = Words(Property(c, w, atoms.frame, XCB_ATOM_CARDINAL, 4));
  // Extents arrive as left, right, top, bottom and are used all or not at all; a negative number
  // read as unsigned fails the limit. With origin 100,130, size 800x600 and extents 2,2,30,2, the
  // edges 100,130,900,730 become 98,100,902,732.
  if (frame.size() == 4 && std::all_of(frame.begin(), frame.end(), [](uint32_t v) { return v < 10000; })) {
    r.left -= int(frame[0]);
    r.right += int(frame[1]);
    r.top -= int(frame[2]);
    r.bottom += int(frame[3]);
  }
  return r;
}

// The connection belongs to Qt and must not be closed here. Null means there is no application
// object yet or the platform is not X11.
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::vector<TopLevelWindow> ListTopLevelWindows() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return {};
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (screens.rem == 0) return {};
  const xcb_window_t root = screens.data->root;
  const Atoms atoms{Atom(c, "_NET_CLIENT_LIST_STACKING"), Atom(c, "_NET_WM_PID"), Atom(c, "_NET_WM_NAME"),
                    Atom(c, "UTF8_STRING"), Atom(c, "_NET_FRAME_EXTENTS")};

  std::vector<uint32_t> ids = StackBottomToTop(c, root, atoms);
  // Reversed once here so that every later step can treat the first match as the topmost.
  std::reverse(ids.begin(), ids.end());
  std::vector<TopLevelWindow> windows;
  windows.reserve(ids.size());
  for (uint32_t id : ids) {
    TopLevelWindow w;
    w.id = id;
    const std::vector<uint32_t> pid = Words(Property(c, id, atoms.pid, XCB_ATOM_CARDINAL, 1));
    w.pid = pid.empty() ? 0 : pid[0];
    w.title = Title(c, id, atoms);
    w.className = ClassName(c, id);
    auto attributes = Reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    // Viewable needs the window and all its ancestors mapped, so a window inside an unmapped frame
    // counts as hidden.
    w.visible = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    w.rect = ScreenRect(c, root, id, atoms);
    windows.push_back(std::move(w));
  }
  return windows;
}

std::vector<Edges> CandidateRectangles(const std::vector<TopLevelWindow>& windows,
                                       const std::vector<uint32_t>& excluded, QSize screen,
                                       const std::optional<Edges>& given) {
  std::vector<Edges> out;
  for (const TopLevelWindow& w : windows) {
    if (std::find(excluded.begin(), excluded.end(), w.id) != excluded.end()) continue;
    if (w.pid == 0 || w.title.isEmpty() || w.className.isEmpty() || w.className.startsWith(QLatin1Char('#'))) continue;
    if (!w.visible || !w.rect) continue;
    if (given) {
      out.push_back(*given);
      continue;
    }
    Edges r = *w.rect;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, screen.width());
    r.bottom = std::min(r.bottom, screen.height());
    out.push_back(r);
  }
  return out;
}

std::optional<size_t> CandidateAt(const std::vector<Edges>& candidates, QPoint point) {
  for (size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].Contains(point)) return i;
  return std::nullopt;
}

bool EscapeKeyDown() {
  constexpr xcb_keysym_t kEscape = 0xff1b;
  xcb_connection_t* c = Connection();
  if (c == nullptr) return false;
  // Looked up once: the keyboard mapping of a display does not change under a running tool.
  static const xcb_keycode_t escape = [c] {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (symbols == nullptr) return xcb_keycode_t(0);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, kEscape);
    const xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
    // The key code list is a separate malloc block, and freeing the symbol table does not release
    // it.
    free(codes);
    xcb_key_symbols_free(symbols);
    return code;
  }();
  if (escape == 0) return false;
  auto keymap = Reply(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
  // The keymap holds one bit per key code in 32 bytes. Code 9 is bit 1 of byte 1, tested with mask
  // 2.
  return keymap && (keymap->keys[escape / 8] & (1u << (escape % 8))) != 0;
}

}  // namespace dodori
