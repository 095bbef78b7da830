#pragma once

// Internal to io: how the zlib wrapper reaches zlib's functions. Only the
// record types come from <zlib.h>; no zlib function is linked, each is looked
// up in the library by name when it is called.

#include <zlib.h>

#include "io/ZLibStream.h"
#include "platform/DynamicLibrary.h"

namespace io::zlib_binding {

using VersionFn = const char* (*)();
using Crc32Fn = uLong (*)(uLong, const Bytef*, uInt);
using DeflateInitFn = int (*)(z_streamp, int, const char*, int);
using InflateInitFn = int (*)(z_streamp, const char*, int);
using StepFn = int (*)(z_streamp, int);
using StreamFn = int (*)(z_streamp);
using ValidateFn = int (*)(z_streamp, int);

// zlib's functions as the wrapper reaches them: each found once and kept,
// since a stream makes several calls for every small member it inflates.
inline platform::CachedFunction kZlibVersion{platform::kZLibLibrary, "zlibVersion"};
inline platform::CachedFunction kCrc32{platform::kZLibLibrary, "crc32"};
inline platform::CachedFunction kDeflateInit{platform::kZLibLibrary, "deflateInit_"};
inline platform::CachedFunction kDeflate{platform::kZLibLibrary, "deflate"};
inline platform::CachedFunction kDeflateEnd{platform::kZLibLibrary, "deflateEnd"};
inline platform::CachedFunction kDeflateReset{platform::kZLibLibrary, "deflateReset"};
inline platform::CachedFunction kInflateInit{platform::kZLibLibrary, "inflateInit_"};
inline platform::CachedFunction kInflate{platform::kZLibLibrary, "inflate"};
inline platform::CachedFunction kInflateEnd{platform::kZLibLibrary, "inflateEnd"};
inline platform::CachedFunction kInflateReset{platform::kZLibLibrary, "inflateReset"};
inline platform::CachedFunction kInflateValidate{platform::kZLibLibrary, "inflateValidate"};

// Raises platform::FunctionNotFoundException naming the symbol and library.
template <typename Fn>
Fn Lookup(platform::CachedFunction& function) {
  return reinterpret_cast<Fn>(function.Address());
}

}  // namespace io::zlib_binding
