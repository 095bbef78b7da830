#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/HttpSocket.h"

// The one rule by which a page's header check and its picture's download
// follow redirects, so that both always end at the same answer.
namespace jobs::redirects {

// Redirects followed from one address at most; one more fails the try.
inline constexpr int kMaxHops = 5;

// The statuses that send the request elsewhere: 301, 302, 303, 307, 308.
bool isFollowed(std::int32_t status);

// The address a Location names, resolved against the address that was
// asked by libcurl, as it follows redirects (platform::ResolveUrl), which is
// as a browser resolves a reference (RFC 3986, section 5.2): an
// absolute address as it stands, "//host/path" on the asked scheme, "/path"
// on the asked host, "path" and "../path" beside the asked path, "?query"
// on the asked path; dot segments removed, a fragment dropped, and bytes
// an address may not hold (spaces, control and non-ASCII bytes)
// percent-encoded. Empty when the result is no http or https address with
// a host, named right after "//".
std::string resolve(const std::string& base, const std::string& reference);

// Asks `ask` for `address` and then for every address its answers redirect
// to, as the rule says: `ask` makes the request on `client` and answers
// whether the exchange ended (only then do the status and the Location
// count; its second argument is the number of redirects followed so far).
// The result is ask's last answer; with a redirect that is not followed
// (another scheme, no Location, a loop, more than kMaxHops, or any other
// status from 300 to 399) it is false and `refusal` says why, otherwise
// `refusal` is empty.
bool follow(const platform::HttpSocket& client, const std::string& address,
            const std::function<bool(const std::string& address, int hop)>& ask, std::string& refusal);

}  // namespace jobs::redirects
