#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// A text encoding named by base, variant and format (the Mac numbering).
// Known bases: 0x0000 Mac Roman, 0x0100 Unicode (variant 0 with format 2 is
// UTF-8), 0x0400 DOS Latin US (code page 437), 0x0500 Windows Latin 1
// (code page 1252). Other values are kept but cannot be converted.
class TextEncoding {
 public:
  constexpr TextEncoding(std::uint32_t base, std::uint32_t variant, std::uint32_t format)
      : base_(base), variant_(variant), format_(format) {}

  constexpr std::uint32_t Base() const noexcept { return base_; }
  constexpr std::uint32_t Variant() const noexcept { return variant_; }
  constexpr std::uint32_t Format() const noexcept { return format_; }
  // The iconv name ("UTF-8", "MACINTOSH", "CP437", "CP1252"); empty when unknown.
  std::string_view IconvName() const noexcept;

  friend constexpr bool operator==(const TextEncoding&, const TextEncoding&) = default;

 private:
  std::uint32_t base_;
  std::uint32_t variant_;
  std::uint32_t format_;
};

// The encoding of that base, variant and format.
TextEncoding GetTextEncoding(std::uint32_t base, std::uint32_t variant = 0,
                             std::uint32_t format = 0);

// Every encoding the framework offers by name, kept whole as the archive
// engine's interface to it even where no caller names one yet.
namespace Encodings {
TextEncoding UTF8();
TextEncoding MacRoman();
TextEncoding DOSLatinUS();
TextEncoding WindowsLatin1();
TextEncoding WindowsANSI();    // Windows Latin 1
TextEncoding SystemDefault();  // UTF-8 here
TextEncoding SystemFont();     // UTF-8 here
}  // namespace Encodings

// A byte string tagged with the encoding its bytes are in, or with none
// (raw bytes whose meaning is unknown).
class Text {
 public:
  Text() = default;
  // Untagged text from C++ string literals is UTF-8 by this project's rule.
  Text(const char* utf8) : bytes_(utf8), encoding_(Encodings::UTF8()) {}  // NOLINT: implicit
  Text(std::string bytes, std::optional<TextEncoding> encoding)
      : bytes_(std::move(bytes)), encoding_(encoding) {}

  static Text FromUTF8(std::string utf8) { return Text(std::move(utf8), Encodings::UTF8()); }

  const std::string& Bytes() const noexcept { return bytes_; }
  std::optional<TextEncoding> Encoding() const noexcept { return encoding_; }
  bool Empty() const noexcept { return bytes_.empty(); }
  std::size_t Length() const noexcept { return bytes_.size(); }  // in bytes

  // The text as UTF-8 (converted when tagged otherwise; untagged bytes are
  // taken as UTF-8).
  std::string ToUTF8() const;

  // Equal when the texts read the same once both are UTF-8.
  friend bool operator==(const Text& a, const Text& b);

 private:
  std::string bytes_;
  std::optional<TextEncoding> encoding_;
};

// Tags bytes with an encoding without changing them.
Text DefineEncoding(std::string bytes, TextEncoding encoding);
// Converts to another encoding. Untagged text is taken as UTF-8. Characters the
// target lacks become "?", undecodable bytes become "?" (U+FFFD towards
// Unicode); never throws. An unknown source or target leaves the bytes as
// they are, tagged with the target.
Text ConvertEncoding(const Text& text, TextEncoding to);
// Converts raw bytes between two encodings with the same rules.
std::string ConvertBytes(std::string_view bytes, TextEncoding from, TextEncoding to);

// True when bytes are well-formed UTF-8: no overlong forms, surrogates or
// code points past U+10FFFF, and no sequence cut short at the end.
bool IsValidUTF8(std::string_view bytes);

// Case-insensitive comparison of UTF-8 text: each character in its simple
// lower-case form, as the C library's towlower gives it (so "ſ" and "ς",
// lower case already, stay apart from "s" and "σ");
// bytes that are not valid UTF-8 compare as they are.
std::string FoldCase(std::string_view utf8);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
int CompareIgnoringCase(std::string_view a, std::string_view b);  // <0, 0, >0

}  // namespace platform
