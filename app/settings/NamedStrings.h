#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CaseInsensitiveDictionary.h"
#include "platform/FolderItem.h"
#include "platform/gui/Color.h"

namespace platform {
class Window;
}

namespace app {

// A dictionary of name to text kept in one text file, a line per entry:
// name TAB field [TAB field ...]. Names match without regard to case. Typed
// Get and Set turn true/false, numbers, colours, file references, arrays and
// window positions into text and back.
//
// Every Get assigns the caller's variable only when the name is present, so
// the caller's default survives a missing entry; storing an empty value
// removes the entry. A field holding a TAB, CR or LF, or a name holding one,
// cannot be written as one line and is refused with a RuntimeException,
// leaving the store as it was.
class NamedStrings {
 public:
  // Reads the file (which may be null or missing).
  explicit NamedStrings(const platform::FolderItemPtr& file = nullptr);

  // Replaces the content with the file's; a file that cannot be opened
  // leaves the store empty.
  void Read(const platform::FolderItemPtr& file);
  // Writes the store to file, or to the file last read or saved when null.
  // The text goes to a new file that then replaces the old one, so a failed
  // save leaves the previous file whole. A failure beeps and shows a message.
  void Save(const platform::FolderItemPtr& file = nullptr);

  void Clear();
  void Clear(const std::string& name);
  std::size_t Count() const { return items_.Count(); }
  // The stored text of a name, or the empty text.
  std::string Value(const std::string& name) const;

  void Set(const std::string& name, const std::vector<std::string>& fields);
  void Set(const std::string& name, const std::string& value);
  void Set(const std::string& name, const char* value) { Set(name, std::string(value)); }
  void Set(const std::string& name, bool value);
  void Set(const std::string& name, double value);
  void Set(const std::string& name, std::int32_t value) { Set(name, static_cast<double>(value)); }
  void Set(const std::string& name, const platform::Color& value);
  void Set(const std::string& name, const platform::FolderItemPtr& value);
  void Set(const std::string& name, const std::vector<double>& values);
  void Set(const std::string& name, const std::vector<std::int32_t>& values);
  void Set(const std::string& name, const std::vector<float>& values);

  // Each answers whether it assigned the variable.
  bool Get(const std::string& name, std::string& value) const;
  bool Get(const std::string& name, std::vector<std::string>& fields) const;
  bool Get(const std::string& name, bool& value) const;
  bool Get(const std::string& name, double& value) const;
  bool Get(const std::string& name, std::int32_t& value) const;
  bool Get(const std::string& name, platform::Color& value) const;
  // A reference that no longer resolves assigns null.
  bool Get(const std::string& name, platform::FolderItemPtr& value) const;
  bool Get(const std::string& name, std::vector<double>& values) const;
  bool Get(const std::string& name, std::vector<std::int32_t>& values) const;

  // Left, top, width, height under name + "_LeftTopWidthHeight". Restoring
  // moves the window, and sizes it only when it is resizable.
  void SetWindowPos(const std::string& name, const platform::Window* window);
  void GetWindowPos(const std::string& name, platform::Window* window) const;

  static constexpr char Separator() { return '\t'; }

  // Number text as stored: whole numbers as plain decimal digits.
  static std::string NumberText(double value);
  // The decimal number at the start of text, or 0.
  static double ReadNumber(const std::string& text);

 private:
  platform::FolderItemPtr lastFileUsed_;
  platform::CaseInsensitiveDictionary<std::string> items_;
};

}  // namespace app
