#include "platform/gui/MessageBox.h"

#include <QMessageBox>

namespace platform {
namespace {
MessageBox::Presenter& presenterSlot() {
  static MessageBox::Presenter presenter;
  return presenter;
}
}  // namespace

void MessageBox::show(const std::string& text) {
  if (auto& presenter = presenterSlot()) return presenter(text);
  QMessageBox box;
  box.setText(QString::fromStdString(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void MessageBox::setPresenter(Presenter presenter) { presenterSlot() = std::move(presenter); }

}  // namespace platform
