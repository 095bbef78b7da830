#pragma once

#include <cstdint>
#include <string_view>

namespace jobs::submanga {

// The number of entries of a reader page's page selector: the selected
// entry, then every further entry up to the selector's end. At least 2 even
// when the markers are missing, so a page counted that the service does not
// have fails the job at its header check. One pass over the page, whatever
// it holds.
std::int32_t pageCount(std::string_view readerPage);

}  // namespace jobs::submanga
