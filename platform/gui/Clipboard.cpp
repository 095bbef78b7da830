/*
 * Reads and writes the system clipboard's text through Qt's application clipboard, converting
 * between std::string and QString; text() checks hasText() first, so a clipboard without text
 * yields an empty string.
 */
#include "platform/gui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

bool Clipboard::hasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText();
}

std::string Clipboard::text() { return hasText() ? QGuiApplication::clipboard()->text().toStdString() : std::string(); }

void Clipboard::setText(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

}  // namespace platform
