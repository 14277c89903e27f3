// The Port library on POSIX systems: libPort.so through dlopen's ordinary
// search (LD_LIBRARY_PATH first, then the program's RUNPATH, then the system).
#include "Loader.h"

#include <dlfcn.h>

namespace portlib {
namespace {

std::string lastDlError()
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}

class DlLoader final : public Loader {
public:
    [[nodiscard]] std::string fileName() const override { return "libPort.so"; }

    LoadResult load() override
    {
        // Never unloaded: the handle lives until the program ends.
        void* library = dlopen("libPort.so", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return {nullptr, lastDlError()};
        return {library, {}};
    }

    LoadResult lookUp(void* library, const char* name) override
    {
        dlerror();
        void* address = dlsym(library, name);
        if (address == nullptr) return {nullptr, lastDlError()};
        return {address, {}};
    }
};

}  // namespace

std::unique_ptr<Loader> systemLoader() { return std::make_unique<DlLoader>(); }

}  // namespace portlib
