/*
 * Opens libnats on the first call and looks up its functions by name into one table that later
 * callers share; a failed load is kept too, so later calls return the same error without trying
 * again.
 */
#include "NatsLibrary.h"

#include <dlfcn.h>

namespace dodori::servers::cluster {
namespace {

struct Loaded {
  NatsLibrary functions;
  std::string error;  // empty once every function was found
};

Loaded Load() {
  Loaded loaded;
  // The version this program was built against, by its soname.
  void* handle = dlopen(DODORI_NATS_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* why = dlerror();
    loaded.error = std::string("cannot load ") + DODORI_NATS_SONAME + (why ? std::string(": ") + why : "");
    return loaded;
  }
// The error keeps the first missing name only; the lookups after it still run.
#define DODORI_NATS_RESOLVE(name)                                                    \
  loaded.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (loaded.functions.name == nullptr && loaded.error.empty())                      \
    loaded.error = std::string(DODORI_NATS_SONAME) + " lacks " #name;
  DODORI_NATS_FUNCTIONS(DODORI_NATS_RESOLVE)
#undef DODORI_NATS_RESOLVE
  return loaded;
}

}  // namespace

const NatsLibrary* LoadNatsLibrary(std::string* error) {
  // Threads arriving together wait here while one of them loads.
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace dodori::servers::cluster
