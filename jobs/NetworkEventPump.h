#pragma once

namespace jobs {

// Lets page requests that wait with Yield on run the application's events,
// and end their wait once the application quits. Called once at start-up.
void installNetworkEventPump();

}  // namespace jobs
