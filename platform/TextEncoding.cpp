/*
 * Converts text between the few encodings iconv is given names for here, and folds the case of
 * UTF-8 text. ConvertBytes decodes the source into UTF-32LE with one Converter and encodes that
 * into the target with another, so each stage substitutes for its own failures. Text carries bytes
 * with an optional encoding and is converted to UTF-8 for comparison when tags differ. FoldCase
 * decodes strict UTF-8 by hand, lowers each code point and re-encodes it, copying bytes it cannot
 * decode.
 */
#include "platform/TextEncoding.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>

#include "platform/AsciiText.h"

namespace platform {

namespace {
constexpr std::uint32_t kMacRomanBase = 0x0000;
constexpr std::uint32_t kUnicodeBase = 0x0100;
constexpr std::uint32_t kDOSLatinUSBase = 0x0400;
constexpr std::uint32_t kWindowsLatin1Base = 0x0500;
constexpr std::uint32_t kUTF16Format = 0, kUTF8Format = 2, kUTF32Format = 3;
constexpr char32_t kReplacement = 0xFFFD;

// Only the Unicode base looks at the format, and no case reads the variant; any other base or
// format gives an empty name, which callers take as unconvertible.
std::string_view IconvNameOf(const TextEncoding& e) {
  switch (e.Base()) {
    case kMacRomanBase: return "MACINTOSH";
    case kDOSLatinUSBase: return "CP437";
    case kWindowsLatin1Base: return "CP1252";
    case kUnicodeBase:
      if (e.Format() == kUTF8Format) return "UTF-8";
      if (e.Format() == kUTF16Format) return "UTF-16BE";
      if (e.Format() == kUTF32Format) return "UTF-32BE";
      return {};
    default: return {};
  }
}

// One iconv conversion descriptor, closed on scope exit.
class Converter {
 public:
  Converter(std::string_view to, std::string_view from)
      : cd_(iconv_open(std::string(to).c_str(), std::string(from).c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all input; on a byte sequence it cannot take it skips `skip`
  // input bytes and appends `substitute`.
  std::string Run(std::string_view input, std::size_t skip, std::string_view substitute) {
    std::string out;
    out.reserve(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      // iconv advances in and dst and reduces both counts; whatever it wrote is appended before
      // its result is examined.
      const std::size_t rc = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
      out.append(buffer, sizeof buffer - dstLeft);
      // E2BIG only means the 4096-byte buffer filled, so the loop drains it and calls again.
      if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ or EINVAL (a cut sequence at the end): substitute and go on.
      const std::size_t n = std::min(skip, inLeft);
      in += n;
      inLeft -= n;
      out += substitute;
      // Resetting the descriptor clears any shift state left by the failed sequence before
      // converting resumes.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    // With null input iconv writes any closing shift sequence the target needs; empty input
    // reaches here directly and yields just that.
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, sizeof buffer - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

constexpr std::string_view kUTF32 = "UTF-32LE";

std::string ToUTF32(std::string_view bytes, std::string_view from) {
  static constexpr char32_t replacement[] = {kReplacement};
  Converter converter(kUTF32, from);
  if (!converter.Valid()) return {};
  // A byte the source cannot decode is skipped alone and replaced by U+FFFD as one four-byte
  // UTF-32 unit.
  return converter.Run(bytes, 1, std::string_view(reinterpret_cast<const char*>(replacement), 4));
}

std::string FromUTF32(std::string_view utf32, std::string_view to) {
  Converter converter(to, kUTF32);
  if (!converter.Valid()) return {};
  // A character the target lacks is one four-byte UTF-32 unit, skipped whole and written as "?".
  return converter.Run(utf32, 4, "?");
}

// Decodes one UTF-8 sequence at i; returns false (and leaves i) for a bad one.
bool DecodeUTF8(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xE2 has top bits 1110, so 3; continuation bytes and bytes
  // from 0xF8 up give 0.
  int length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2
                           : (b0 >> 4) == 14  ? 3
                           : (b0 >> 3) == 30  ? 4
                                              : 0;
  if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) return false;
  // 0x7F >> length keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  cp = static_cast<char32_t>(length == 1 ? b0 : b0 & (0x7F >> length));
  for (int k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
  // surrogates; i moves only on success.
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += static_cast<std::size_t>(length);
  return true;
}

void EncodeUTF8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Lower(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(cp)));
  // The C.UTF-8 locale is opened once and kept for the process; without it non-ASCII code points
  // stay unchanged.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
}
}  // namespace

std::string_view TextEncoding::IconvName() const noexcept { return IconvNameOf(*this); }

TextEncoding GetTextEncoding(std::uint32_t base, std::uint32_t variant, std::uint32_t format) {
  return TextEncoding(base, variant, format);
}

namespace Encodings {
TextEncoding UTF8() { return TextEncoding(kUnicodeBase, 0, kUTF8Format); }
TextEncoding MacRoman() { return TextEncoding(kMacRomanBase, 0, 0); }
TextEncoding DOSLatinUS() { return TextEncoding(kDOSLatinUSBase, 0, 0); }
TextEncoding WindowsLatin1() { return TextEncoding(kWindowsLatin1Base, 0, 0); }
TextEncoding WindowsANSI() { return WindowsLatin1(); }
TextEncoding SystemDefault() { return UTF8(); }
TextEncoding SystemFont() { return UTF8(); }
}  // namespace Encodings

std::string ConvertBytes(std::string_view bytes, TextEncoding from, TextEncoding to) {
  const std::string_view fromName = from.IconvName(), toName = to.IconvName();
  // Equal encodings, either one unknown to iconv, or empty input return the bytes untouched.
  if (from == to || fromName.empty() || toName.empty() || bytes.empty()) return std::string(bytes);
  // Through UTF-32 so that undecodable input and unmappable characters are
  // told apart: the first become U+FFFD, the second "?".
  return FromUTF32(ToUTF32(bytes, fromName), toName);
}

Text DefineEncoding(std::string bytes, TextEncoding encoding) { return Text(std::move(bytes), encoding); }

Text ConvertEncoding(const Text& text, TextEncoding to) {
  // An untagged source is read as UTF-8; the result is always tagged with the target, even when
  // the bytes pass through unchanged.
  return Text(ConvertBytes(text.Bytes(), text.Encoding().value_or(Encodings::UTF8()), to), to);
}

std::string Text::ToUTF8() const {
  return ConvertBytes(bytes_, encoding_.value_or(Encodings::UTF8()), Encodings::UTF8());
}

bool operator==(const Text& a, const Text& b) {
  // Matching tags, both absent included, compare bytes directly; otherwise both sides are
  // converted, untagged ones read as UTF-8.
  if (a.encoding_ == b.encoding_) return a.bytes_ == b.bytes_;
  return a.ToUTF8() == b.ToUTF8();
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (DecodeUTF8(utf8, i, cp)) {
      EncodeUTF8(Lower(cp), out);
    } else {
      out += utf8[i++];  // not UTF-8: keep the byte as it is
    }
  }
  return out;
}

bool IsValidUTF8(std::string_view bytes) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < bytes.size();)
    if (!DecodeUTF8(bytes, i, cp)) return false;
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return FoldCase(a) == FoldCase(b); }

int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const int c = FoldCase(a).compare(FoldCase(b));
  // std::string::compare may return any magnitude, so it is narrowed to -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1
                            : 0;
}

}  // namespace platform
