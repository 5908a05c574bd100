// The high-availability service is a package of its own: its core library, when installed, answers for the service
// and holds the operations that must also happen on the peer. Stock Linux installs none, and then this unit is never
// part of a pair: every question is answered "no", and no operation can be found.
#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <optional>

#include <orva/platform/ha.h>

namespace {

// Every question loads the library afresh, so that one installed, replaced or removed while a program runs is seen.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
constexpr int kNo = 0;
constexpr int kUnavailable = -1;

// The library's own symbol of that name: its address, NULL for a name that is there with nothing behind it, or nothing
// when the library has no such symbol. dlsym also searches what the library depends on; a name found there is not the
// library's, and may be this platform's own function of that name, which would ask the library again without end.
std::optional<void*> OwnSymbol(void* library, const char* name) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (dlerror()) return std::nullopt;
  if (!symbol) return symbol;
  link_map* own = nullptr;
  link_map* owner = nullptr;
  Dl_info info{};
  if (dlinfo(library, RTLD_DI_LINKMAP, static_cast<void*>(&own)) != 0 ||
      dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != own) {
    return std::nullopt;
  }
  return symbol;
}

// The library loaded for one question, unloaded with it.
class Library {
 public:
  Library() : handle_(dlopen(ORVA_HA_CORE_LIBRARY, kOpenFlags)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (handle_) dlclose(handle_);
  }

  // The library's function of that name, or NULL when there is no library or no such function.
  template <class Function>
  Function* Find(const char* name) const {
    const auto symbol = handle_ ? OwnSymbol(handle_, name) : std::nullopt;
    return symbol ? reinterpret_cast<Function*>(*symbol) : nullptr;
  }

 private:
  void* handle_;
};

// Asks the library's function of the same name; the answer without it is the absent one.
template <class Result, class... Args>
Result Ask(const char* name, Result absent, Args... args) {
  const Library library;
  auto* function = library.Find<Result(Args...)>(name);
  return function ? function(args...) : absent;
}

// What ORVAHADlGetFP opened, until ORVAHADlClose: every opening of the library yields the same handle, counted by
// the loader, so the handle and the number of openings not yet closed are all there is to keep.
struct Opened {
  std::mutex mutex;
  void* handle = nullptr;
  int count = 0;
};

Opened& OpenedLibrary() {
  static Opened opened;
  return opened;
}

}  // namespace

int ORVAHAIsRunning(void) { return Ask("ORVAHAIsRunning", kNo); }

int ORVAHAIsActive(void) { return Ask("ORVAHAIsActive", kNo); }

int ORVAHAChkIfChangePriority(void) { return Ask("ORVAHAChkIfChangePriority", kNo); }

int ORVAHAGetPriority(int* pA, int* pB, int* pC, int* pD) { return Ask("ORVAHAGetPriority", kNo, pA, pB, pC, pD); }

int ORVAHASetPriority(int a, int b, int c, int d) { return Ask("ORVAHASetPriority", kNo, a, b, c, d); }

int ORVAHADlGetFP(const char* szSymbol, void** ppFunction) {
  if (!szSymbol || !ppFunction) return kUnavailable;
  void* handle = dlopen(ORVA_HA_CORE_LIBRARY, kOpenFlags);
  if (!handle) return kUnavailable;
  const auto symbol = OwnSymbol(handle, szSymbol);
  if (!symbol) {
    dlclose(handle);
    return kUnavailable;
  }
  void* function = *symbol;
  *ppFunction = function;
  // A name that is there but resolves to nothing leaves nothing to call, so nothing stays open for it.
  if (!function) {
    dlclose(handle);
    return 0;
  }
  Opened& opened = OpenedLibrary();
  const std::scoped_lock lock(opened.mutex);
  opened.handle = handle;
  ++opened.count;
  return 0;
}

void ORVAHADlClose(void) {
  Opened& opened = OpenedLibrary();
  const std::scoped_lock lock(opened.mutex);
  if (opened.count == 0) return;
  dlclose(opened.handle);
  if (--opened.count == 0) opened.handle = nullptr;
}
