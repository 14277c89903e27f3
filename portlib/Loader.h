// The operating system's dynamic loader, behind a seam so that tests can
// count loads and lookups and make either of them fail.
#pragma once

#include "ErrorText.h"

#include <string_view>

namespace portlib {

// What one load or lookup gave: an address, or the operating system's own
// message for why there is none.
struct LoadResult {
    void* address = nullptr;
    ErrorText error;
};

class Loader {
public:
    virtual ~Loader() = default;

    // The file name that load() asks the operating system for.
    [[nodiscard]] virtual std::string_view fileName() const = 0;

    // Loads the library through the operating system's ordinary search.
    virtual LoadResult load() = 0;

    // Looks an entry point up by its exact name in a loaded library.
    virtual LoadResult lookUp(void* library, const char* name) = 0;
};

// The platform's loader for the Port library: libPort.so through dlopen, or
// Port.dll through LoadLibraryExW from the program's and the system's folders.
class SystemLoader final : public Loader {
public:
    [[nodiscard]] std::string_view fileName() const override;
    LoadResult load() override;
    LoadResult lookUp(void* library, const char* name) override;
};

}  // namespace portlib
