#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ReplaceableService.h"

namespace platform {

// Library names the callers use. "System" stands for the C library.
inline constexpr std::string_view kSystemLibrary = "System";
inline constexpr std::string_view kZLibLibrary = "libz.so.1";

// Finds a function in a shared library at run time. The default loader uses
// dlopen/dlsym and keeps each library loaded for the rest of the run; tests
// install their own to act as if a library or a symbol were missing.
class LibraryLoader {
 public:
  virtual ~LibraryLoader();
  // The symbol's address, or nullptr when the library or symbol is missing.
  // `library` is already mapped to a file name ("System" -> "libc.so.6").
  virtual void* Find(const std::string& library, const std::string& symbol) = 0;
};

// The loader in use; never null.
std::shared_ptr<LibraryLoader> CurrentLibraryLoader();
// Installs a loader; nullptr restores the default. Returns the previous one.
std::shared_ptr<LibraryLoader> SetLibraryLoader(std::shared_ptr<LibraryLoader> loader);

// The file name a library name maps to: "System" -> "libc.so.6"; the Mac zlib
// path "/usr/lib/libz.dylib" -> "libz.so.1"; anything else unchanged.
std::string LibraryFileName(std::string_view library);

// The address of `symbol` in `library`; raises FunctionNotFoundException
// (message "library: symbol") when it cannot be found.
void* LoadFunction(std::string_view library, std::string_view symbol);

// Typed form: LoadFunctionAs<int(const char*)>("System", "unlink").
template <typename Signature>
Signature* LoadFunctionAs(std::string_view library, std::string_view symbol) {
  return reinterpret_cast<Signature*>(LoadFunction(library, symbol));
}

// One function of one library, looked up at its first use and kept for as
// long as the loader that found it stays installed. Callers that reach a
// function for every small piece of work (zlib's, once or more for every
// extracted member) keep one of these: looking the name up again each time
// costs more than the call. Address() raises as LoadFunction does, and a
// function not found is looked for again next time.
class CachedFunction {
 public:
  constexpr CachedFunction(std::string_view library, std::string_view symbol)
      : library_(library), symbol_(symbol) {}
  CachedFunction(const CachedFunction&) = delete;
  CachedFunction& operator=(const CachedFunction&) = delete;

  void* Address();

 private:
  std::string_view library_;
  std::string_view symbol_;
  std::mutex mutex_;
  void* address_ = nullptr;
  std::uint64_t loader_ = 0;  // the loader installation the address came from
};

// Installs a loader for the lifetime of a scope, then puts the old one back.
using ScopedLibraryLoader = ScopedService<LibraryLoader, SetLibraryLoader>;

}  // namespace platform
