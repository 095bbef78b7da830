/*
 * Opens an address through the registered opener when one is set, otherwise through Qt's desktop
 * services; setOpener replaces or clears that opener.
 */
#include "platform/gui/Browser.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/gui/ServiceOverride.h"

namespace platform {
namespace {
Browser::Opener& openerSlot() { return serviceOverride<Browser, Browser::Opener>(); }
}  // namespace

void Browser::showURL(const std::string& url) {
  if (auto& opener = openerSlot()) return opener(url);
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void Browser::setOpener(Opener opener) { openerSlot() = std::move(opener); }

}  // namespace platform
