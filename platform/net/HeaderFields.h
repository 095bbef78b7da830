#pragma once

#include <optional>
#include <string>
#include <string_view>

// How HTTP compares the values of the response header fields that say where
// a body ends, what it is and where an answer leads (RFC 9110, RFC 3986).
// The client takes such a field given twice only when both values mean the
// same, so these forms must make equal exactly the values that HTTP holds
// equal: stricter, and an answer every peer reads alike would fail; looser,
// and two readers could take two different answers from it.

namespace platform::http {

// Whether a field name is an HTTP token (RFC 9110, section 5.6.2): ASCII
// letters, digits and "!#$%&'*+-.^_`|~" alone. Any other name is no field
// for any reader, and one such as "Locat\xC4\xB0on" must not become a
// Location by a comparison that folds more than ASCII's case.
bool isToken(std::string_view name);

// The one number of bytes a Content-Length value states, in decimal without
// leading zeros: digits alone, or a list of one number repeated ("42, 42"),
// as an intermediary that joined two equal fields writes it. nullopt for
// anything else, `listsTwo` telling a list of different numbers from a
// value that is no number at all.
std::optional<std::string> contentLengthOf(std::string_view value, bool& listsTwo);

// The media type a Content-Type value names, as "type/subtype" in lower
// case: two tokens joined by "/" (RFC 9110, section 8.3.1), with white space
// around them and parameters after a ";". The parameters are not judged: a
// browser passes over one it cannot read, and none changes what the type
// is. nullopt for a value that names no media type ("image", "a/b/c").
std::optional<std::string> mediaTypeOf(std::string_view value);

// A form of a Content-Type value in which two values are equal when they
// name the same media type: type, subtype and parameter names without
// regard to case, a parameter's value as written except a charset's
// (without regard to case) and without the quotes of a quoted string, in
// any order of parameters, whatever white space stands around ";". A value
// that is no media type compares only as written.
std::string comparableMediaType(std::string_view value);

// A form of a Location value in which two values are equal when they name
// the same target by the rules of case: the scheme and the host without
// regard to case, the hexadecimal digits of a percent-encoding likewise,
// and everything else as written.
std::string comparableLocation(std::string_view value);

}  // namespace platform::http
