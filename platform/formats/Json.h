#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Exceptions.h"

namespace platform {

// Text that is not a JSON object where one was expected.
class JSONException : public RuntimeException {
 public:
  explicit JSONException(std::string message = {});
  std::string_view TypeName() const noexcept override { return "JSONException"; }
};

// One JSON object, read from the start of a text. Pages embed their data
// model in a script statement, so whatever follows the object's closing brace
// (";", more script) is ignored.
class JSONItem {
 public:
  // Reads the object that begins the text (white space before it allowed).
  // Throws JSONException when the text does not begin with a complete object
  // or the object holds more than kMaxValues values.
  static JSONItem Parse(std::string_view text);

  // Each value read costs tens of bytes however short its text ("[0]," is
  // four bytes), so the count, not the text's length, bounds the memory.
  static constexpr std::size_t kMaxValues = 100000;

  bool HasKey(std::string_view key) const;
  // The key's value as text: strings as they are (UTF-8), numbers in their
  // shortest decimal form, true/false, "" for null, objects and arrays as
  // compact JSON. Throws KeyNotFoundException when the object has no such key.
  std::string Value(std::string_view key) const;

  ~JSONItem();
  JSONItem(JSONItem&&) noexcept;
  JSONItem& operator=(JSONItem&&) noexcept;

 private:
  struct Data;
  explicit JSONItem(std::unique_ptr<Data> data);
  std::unique_ptr<Data> data_;
};

}  // namespace platform
