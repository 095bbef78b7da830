#pragma once

#include <functional>
#include <string>

namespace platform {

// A modal message box of one text with an OK button.
class MessageBox {
 public:
  // Returns once the user has dismissed the box.
  static void show(const std::string& text);

  // Tests replace the box with a presenter of their own (nullptr restores
  // the real box), so no modal box ever blocks a headless run.
  using Presenter = std::function<void(const std::string&)>;
  static void setPresenter(Presenter presenter);
};

}  // namespace platform
