#pragma once

#include <string>

namespace platform {
class Window;
}

// The application's name, version and contact texts, and the placeholder
// replacement every window applies to its texts when it opens.
namespace app::AppStrings {

inline constexpr const char* AppName = "Pelmora";
inline constexpr const char* AppURL = "https://pelmora.example.org/";
inline constexpr const char* AppEmail = "support@pelmora.example.org";

// "major.minor", from the application's version numbers.
std::string AppVersion_Short();
// "major.minor (stage)".
std::string AppVersion_Long();
std::string AppCopyright();

// Replaces "{AppName}", "{AppVersion}", "{AppVersion_Short}",
// "{AppVersion_Long}", "{AppCopyright}", "{AppURL}" and "{AppEmail}", in
// that order; a text without "{" comes back unchanged.
std::string ReplaceAppStrings(const std::string& text);
// The same for a window's title and the texts of its labels (link labels
// included) and text areas; other controls keep their texts.
void ReplaceAppStrings(platform::Window& window);

// A title made fit to name a file or folder: removes / \ ? % * : | < > ( )
// and the double quote (and spaces, unless keepSpaces). A result that would
// name the folder itself or its parent ("." or "..") becomes empty, and so
// never leads outside the folder it is meant for.
std::string StripInvalidForPathname(const std::string& text, bool keepSpaces);

}  // namespace app::AppStrings

namespace app::StringHelpers {
// The text unchanged. Nothing in the system calls it; kept with the
// application's text helpers.
inline std::string Str(const std::string& text) { return text; }
}  // namespace app::StringHelpers

namespace app::MiscHelpers {
// A one-character text: carriage return. Nothing in the system calls it;
// kept with the application's text helpers.
inline std::string CR() { return std::string(1, '\r'); }
}  // namespace app::MiscHelpers
