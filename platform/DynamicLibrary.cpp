#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/ReplaceableService.h"

namespace platform {

namespace {
// dlopen/dlsym; libraries stay loaded so that function pointers handed out
// earlier remain valid, and so an address once found is kept: callers look
// functions up at every call (once per extracted member and more), and
// dlsym costs more than the small members' inflating.
class SystemLibraryLoader : public LibraryLoader {
 public:
  void* Find(const std::string& library, const std::string& symbol) override {
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(library, symbol);
    if (const auto known = symbols_.find(key); known != symbols_.end()) return known->second;
    void*& handle = handles_[library];
    if (handle == nullptr) handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = handle == nullptr ? nullptr : dlsym(handle, symbol.c_str());
    if (address != nullptr) symbols_.emplace(std::move(key), address);
    return address;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, void*> handles_;
  std::map<std::pair<std::string, std::string>, void*> symbols_;
};

// Counts loader installations, so that a kept address is known to come from
// the loader in use; starts above 0, which marks "none found yet".
std::atomic<std::uint64_t> gInstallation{1};

ReplaceableService<LibraryLoader>& Loaders() {
  static ReplaceableService<LibraryLoader> loaders(std::make_shared<SystemLibraryLoader>());
  return loaders;
}
}  // namespace

LibraryLoader::~LibraryLoader() = default;

std::shared_ptr<LibraryLoader> CurrentLibraryLoader() { return Loaders().Current(); }

std::shared_ptr<LibraryLoader> SetLibraryLoader(std::shared_ptr<LibraryLoader> loader) {
  auto previous = Loaders().Replace(std::move(loader));
  gInstallation.fetch_add(1);
  return previous;
}

std::string LibraryFileName(std::string_view library) {
  if (library == kSystemLibrary) return "libc.so.6";
  if (library == "/usr/lib/libz.dylib") return std::string(kZLibLibrary);
  return std::string(library);
}

void* LoadFunction(std::string_view library, std::string_view symbol) {
  const std::string file = LibraryFileName(library);
  void* address = CurrentLibraryLoader()->Find(file, std::string(symbol));
  if (address == nullptr) {
    throw FunctionNotFoundException(file + ": " + std::string(symbol));
  }
  return address;
}

void* CachedFunction::Address() {
  std::lock_guard lock(mutex_);
  const std::uint64_t installation = gInstallation.load();
  if (loader_ != installation) {
    address_ = LoadFunction(library_, symbol_);
    loader_ = installation;
  }
  return address_;
}

}  // namespace platform
