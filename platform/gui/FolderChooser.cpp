/*
 * Asks the user for a folder with Qt's directory dialog, or with a registered chooser when one is
 * set; the chooser receives only the prompt. A cancelled dialog returns an empty path, which
 * yields no value.
 */
#include "platform/gui/FolderChooser.h"

#include <QFileDialog>

#include "platform/gui/ServiceOverride.h"

namespace platform {
namespace {
FolderChooser::Chooser& chooserSlot() { return serviceOverride<FolderChooser, FolderChooser::Chooser>(); }
}  // namespace

std::optional<std::string> FolderChooser::selectFolder(const std::string& prompt, const std::string& startFolder) {
  if (auto& chooser = chooserSlot()) return chooser(prompt);
  const QString path = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(prompt),
                                                         QString::fromStdString(startFolder));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

void FolderChooser::setChooser(Chooser chooser) { chooserSlot() = std::move(chooser); }

}  // namespace platform
