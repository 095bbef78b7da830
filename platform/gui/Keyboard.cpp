/*
 * Answers shiftKey from a test override while one is set, else from the modifier keys reported at
 * that moment.
 */
#include "platform/gui/Keyboard.h"

#include <QGuiApplication>

namespace platform {
namespace {
std::optional<bool> gShiftOverride;
}

bool Keyboard::shiftKey() {
  if (gShiftOverride) return *gShiftOverride;
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

void Keyboard::setShiftKeyOverride(std::optional<bool> down) { gShiftOverride = down; }

}  // namespace platform
