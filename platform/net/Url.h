#pragma once

#include <string>
#include <string_view>

namespace platform {

// The reference up to its fragment (from the first "#", where every parser
// of addresses ends what it sends): a fragment is never requested.
inline std::string_view WithoutFragment(std::string_view reference) {
  return reference.substr(0, reference.find('#'));
}

// The address a reference names, resolved against base as libcurl resolves
// a redirect's Location: dot segments removed, the scheme in lower case, a
// path of its own ("/") on every address, and no fragment (a fragment is
// never requested). An empty reference, or one of only a fragment, names the
// base itself. Any scheme is resolved; what may be requested is the
// caller's to decide. Empty when libcurl takes either for no address (a bad
// host or port, a scheme without "//" where one is needed).
std::string ResolveUrl(const std::string& base, const std::string& reference);

}  // namespace platform
