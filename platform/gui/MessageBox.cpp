#include "platform/gui/MessageBox.h"

#include <QMessageBox>

#include "platform/gui/ServiceOverride.h"

namespace platform {
namespace {
MessageBox::Presenter& presenterSlot() { return serviceOverride<MessageBox, MessageBox::Presenter>(); }
}  // namespace

void MessageBox::show(const std::string& text) {
  if (auto& presenter = presenterSlot()) return presenter(text);
  QMessageBox box;
  // The text may quote outside input (an address, a server's message): it
  // shows as written, never as markup or links.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void MessageBox::setPresenter(Presenter presenter) { presenterSlot() = std::move(presenter); }

}  // namespace platform
