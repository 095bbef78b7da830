#pragma once

#include <string>
#include <string_view>

namespace jobs::youkioske {

// The provisional title of a YouKioske publication page: the first group of
// the first match of <div class="publication_title".*">(.*)</div> (letters
// in either case, "." short of a line end), as the expression engine finds
// it in the whole page. The engine backtracks through every line that holds
// the marker, for a time that grows with each line's length times its
// quotes; so one pass finds the first line in which a match exists, and
// only that line is handed to the engine. Empty when there is none. Throws
// platform::RegExException when the engine gives up on that line.
std::string provisionalTitle(std::string_view page);

}  // namespace jobs::youkioske
