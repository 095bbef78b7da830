/*
 * Beeps through Qt and hands out random numbers, drawing from a test's source when one is set in
 * the shared override slot and from RandomNumber otherwise.
 */
#include "platform/gui/System.h"

#include <QApplication>

#include "platform/Random.h"
#include "platform/gui/ServiceOverride.h"

namespace platform {
namespace {
System::RandomSource& sourceSlot() { return serviceOverride<System, System::RandomSource>(); }
}  // namespace

void System::beep() { QApplication::beep(); }

double System::random() {
  if (auto& source = sourceSlot()) return source();
  return RandomNumber();
}

void System::setRandomSource(RandomSource source) { sourceSlot() = std::move(source); }

}  // namespace platform
