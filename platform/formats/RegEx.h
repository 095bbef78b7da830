#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {

// A search that could not run (the engine gave up on the text).
class RegExException : public RuntimeException {
 public:
  explicit RegExException(std::string message = {});
  std::string_view TypeName() const noexcept override { return "RegExException"; }
};

// A pattern that does not compile; the message says why and where.
class RegExSearchPatternException : public RegExException {
 public:
  explicit RegExSearchPatternException(std::string message = {});
  std::string_view TypeName() const noexcept override { return "RegExSearchPatternException"; }
};

// Options of a search. The defaults: letters match in either case, the
// quantifiers are greedy, and "." does not match a line end.
struct RegExOptions {
  bool caseSensitive = false;
  bool greedy = true;
  bool dotMatchAll = false;
};

// The first match of a search: group 0 is the whole match, groups 1.. the
// parenthesised sub-expressions. A group that took part in no match is "".
class RegExMatch {
 public:
  explicit RegExMatch(std::vector<std::string> groups) : groups_(std::move(groups)) {}
  std::size_t SubExpressionCount() const noexcept { return groups_.size(); }
  // Throws OutOfBoundsException for a group the pattern does not have.
  const std::string& SubExpressionString(std::size_t index) const;

 private:
  std::vector<std::string> groups_;
};

// A regular expression over UTF-8 text (Perl-compatible syntax).
class RegEx {
 public:
  RegExOptions Options;
  // The pattern is compiled when a search runs.
  std::string SearchPattern;

  // The first match in text, or none. Throws RegExSearchPatternException for
  // a pattern that does not compile and RegExException when the engine gives
  // up (a pattern that backtracks without end on this text).
  std::optional<RegExMatch> Search(std::string_view text) const;
};

}  // namespace platform
