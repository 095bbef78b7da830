#pragma once

// The text of an object's last failure, held only once there is one. An
// opened archive makes an entry per member and its folder tree a node per
// member; few of them ever fail, and an empty string in each would cost more
// than the rest of many a small member's record.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace archive {

class ErrorText {
 public:
  ErrorText& operator=(std::string text) {
    if (text_) {
      *text_ = std::move(text);
    } else if (!text.empty()) {
      text_ = std::make_unique<std::string>(std::move(text));
    }
    return *this;
  }
  // Keeps the allocation, so that a reference to the text stays valid.
  void clear() {
    if (text_) text_->clear();
  }
  bool empty() const { return !text_ || text_->empty(); }
  const std::string& str() const {
    static const std::string none;
    return text_ ? *text_ : none;
  }
  operator const std::string&() const { return str(); }  // NOLINT: reads as the text it holds
  bool operator==(std::string_view other) const { return str() == other; }

 private:
  std::unique_ptr<std::string> text_;
};

}  // namespace archive
