// The high-availability service is a package of its own: its core library, when installed, answers for the service
// and holds the operations that must also happen on the peer. Stock Linux installs none, and then this unit is never
// part of a pair: every question is answered "no", and no operation can be found.
#include <dlfcn.h>

#include <mutex>

#include <orva/platform/ha.h>

namespace {

// Every question loads the library afresh, so that one installed, replaced or removed while a program runs is seen.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
constexpr int kNo = 0;
constexpr int kUnavailable = -1;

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
    return handle_ ? reinterpret_cast<Function*>(dlsym(handle_, name)) : nullptr;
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
  dlerror();
  void* function = dlsym(handle, szSymbol);
  if (dlerror()) {
    dlclose(handle);
    return kUnavailable;
  }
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
