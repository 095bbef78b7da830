/*
 * Reduces HTTP header values to forms that can be compared or checked: `isToken` tests a field
 * name, `contentLengthOf` and `mediaTypeOf` pull out the number or type a value states, and the
 * two `comparable` functions build strings that are equal when two values agree. The local helpers
 * read from a shared index `at`, passed by reference, and move it past what they consume. A caller
 * can therefore chain them along one value without any other state. Nothing is kept between calls.
 */
#include "platform/net/HeaderFields.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/net/UrlScheme.h"

namespace platform::http {

bool isToken(std::string_view name) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return AsciiIsLetter(c) || AsciiIsDigit(c) || kSymbols.find(c) != std::string_view::npos;
  });
}

namespace {

bool isTokenChar(char c) {
  // The `'\0'` test is needed because `strchr` matches the string's terminator, which would make a
  // NUL count as a token character.
  return AsciiIsDigit(c) || AsciiIsLetter(c) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The characters of `text` from `at` while they belong to a token.
std::string_view token(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && isTokenChar(text[at])) ++at;
  return text.substr(start, at - start);
}

void skipSpace(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// A quoted string from `at` (its opening quote) without its quotes and
// escapes; nullopt when it is not one.
std::optional<std::string> quotedString(std::string_view text, std::size_t& at) {
  std::string content;
  // The loop starts past the opening quote. On success, `at` is left just after the closing quote,
  // so the caller can go on reading from there.
  for (++at; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"') {
      ++at;
      return content;
    }
    if (c == '\\') {
      if (++at == text.size()) return std::nullopt;
      const auto escaped = static_cast<unsigned char>(text[at]);
      // A backslash may escape tab, space, visible ASCII or any byte of 0x80 and above. It may not
      // escape another control character or DEL, and neither may such a character appear
      // unescaped.
      if (escaped != '\t' && (escaped < 0x20 || escaped == 0x7F)) return std::nullopt;
      content += static_cast<char>(escaped);
    } else if (c != '\t' && (c < 0x20 || c == 0x7F)) {
      return std::nullopt;
    } else {
      content += static_cast<char>(c);
    }
  }
  // Text that ends before a closing quote is not a quoted string.
  return std::nullopt;
}

// type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] )
std::optional<std::string> mediaType(std::string_view text) {
  std::size_t at = 0;
  const std::string_view type = token(text, at);
  if (type.empty() || at == text.size() || text[at] != '/') return std::nullopt;
  ++at;
  const std::string_view subtype = token(text, at);
  if (subtype.empty()) return std::nullopt;
  std::vector<std::string> parameters;
  for (;;) {
    skipSpace(text, at);
    if (at == text.size()) break;
    if (text[at] != ';') return std::nullopt;
    ++at;
    skipSpace(text, at);
    // Empty parameters are passed over: "a/b;" and "a/b; ;c=d" both parse. The next pass then
    // reads either the end or the following ";".
    if (at == text.size() || text[at] == ';') continue;
    const std::string name = AsciiLowerCase(token(text, at));
    if (name.empty() || at == text.size() || text[at] != '=') return std::nullopt;
    ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      auto quoted = quotedString(text, at);
      if (!quoted) return std::nullopt;
      value = std::move(*quoted);
    } else {
      value = std::string(token(text, at));
      if (value.empty()) return std::nullopt;
    }
    // Only a charset's value is named case-insensitive; other parameters
    // keep theirs, which their own types may hold significant.
    if (name == "charset") value = AsciiLowerCase(value);
    // A parameter's text holds no control character, so this one parts them.
    parameters.push_back(name + "=" + value + '\x01');
  }
  // Sorting makes the order of parameters irrelevant: "text/HTML; b=2;A=1" becomes
  // "mtext/html;a=1\x01b=2\x01".
  std::sort(parameters.begin(), parameters.end());
  // The "m" prefix keeps a parsed form from ever equalling the "r" form that `comparableMediaType`
  // gives an unparsable value.
  std::string form = "m" + AsciiLowerCase(type) + "/" + AsciiLowerCase(subtype) + ";";
  for (const auto& parameter : parameters) form += parameter;
  return form;
}

}  // namespace

std::optional<std::string> contentLengthOf(std::string_view value, bool& listsTwo) {
  listsTwo = false;
  std::optional<std::string> number;
  bool differ = false;
  std::size_t at = 0;
  for (;;) {
    skipSpace(value, at);
    const std::size_t start = at;
    while (at < value.size() && AsciiIsDigit(value[at])) ++at;
    // An empty value, or an empty item such as "1,,1", is not a number.
    if (at == start) return std::nullopt;
    std::string_view digits = value.substr(start, at - start);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (!number) number = std::string(digits);
    else if (*number != digits) differ = true;
    skipSpace(value, at);
    if (at == value.size()) break;
    if (value[at] != ',') return std::nullopt;
    ++at;
  }
  if (differ) {
    listsTwo = true;
    return std::nullopt;
  }
  return number;
}

std::optional<std::string> mediaTypeOf(std::string_view value) {
  std::size_t at = 0;
  skipSpace(value, at);
  const std::string_view type = token(value, at);
  if (type.empty() || at == value.size() || value[at] != '/') return std::nullopt;
  ++at;
  const std::string_view subtype = token(value, at);
  skipSpace(value, at);
  // Whatever follows the ";" is not examined.
  if (subtype.empty() || (at < value.size() && value[at] != ';')) return std::nullopt;
  return AsciiLowerCase(type) + "/" + AsciiLowerCase(subtype);
}

std::string comparableMediaType(std::string_view value) {
  auto form = mediaType(value);
  return form ? std::move(*form) : "r" + std::string(value);
}

std::string comparableLocation(std::string_view value) {
  std::string form(value);
  std::size_t at = 0;
  if (const std::size_t scheme = UrlSchemeLength(form); scheme > 0) {
    for (std::size_t i = 0; i < scheme; ++i) form[i] = AsciiLower(form[i]);
    at = scheme + 1;
  }
  if (form.compare(at, 2, "//") == 0) {
    const std::size_t start = at + 2;
    const std::size_t end = std::min(form.find_first_of("/?#", start), form.size());
    const std::size_t userinfo = form.rfind('@', end == 0 ? 0 : end - 1);
    const std::size_t host = userinfo != std::string::npos && userinfo >= start ? userinfo + 1 : start;
    for (std::size_t i = host; i < end; ++i) form[i] = AsciiLower(form[i]);
  }
  for (std::size_t i = 0; i + 2 < form.size(); ++i) {
    // Only a "%" followed by two hex digits is changed: "%3a" becomes "%3A". The jump of 2 keeps
    // the digits from being read as the start of another escape.
    if (form[i] == '%' && AsciiHexDigitValue(form[i + 1]) >= 0 && AsciiHexDigitValue(form[i + 2]) >= 0) {
      form[i + 1] = AsciiUpper(form[i + 1]);
      form[i + 2] = AsciiUpper(form[i + 2]);
      i += 2;
    }
  }
  return form;
}

}  // namespace platform::http
