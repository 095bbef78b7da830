#pragma once

namespace platform {

// The stand-in a test puts in place of a system service (a message box, the
// browser, the folder chooser, the random source). Owner tells the services
// apart where their stand-ins share a type; an empty Fn means the real one.
template <class Owner, class Fn>
Fn& serviceOverride() {
  static Fn fn;
  return fn;
}

}  // namespace platform
