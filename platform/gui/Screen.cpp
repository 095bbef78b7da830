/*
 * Answers screen geometry from Qt's screen list, renumbered so the primary screen is index 0; an
 * index with no screen gives a fixed 1280 x 1024 rectangle at 0, 0.
 */
#include "platform/gui/Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {
namespace {

// The main screen first, then the others in Qt's order.
QScreen* screenAt(int index) {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (index == 0) return primary;
  int at = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    if (s == primary) continue;
    // With screens [A, P, B] and P primary, index 1 gives A, 2 gives B, and 3 or a negative index
    // gives nullptr.
    if (++at == index) return s;
  }
  return nullptr;
}

Rect toRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
constexpr Rect kNoScreen{0, 0, 1280, 1024};

}  // namespace

int Screen::count() { return static_cast<int>(QGuiApplication::screens().size()); }

Rect Screen::bounds(int index) {
  QScreen* s = screenAt(index);
  return s != nullptr ? toRect(s->geometry()) : kNoScreen;
}

Rect Screen::available(int index) {
  QScreen* s = screenAt(index);
  return s != nullptr ? toRect(s->availableGeometry()) : kNoScreen;
}

}  // namespace platform
