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

    // The library's file name, as the error messages name it.
    [[nodiscard]] virtual std::string_view fileName() const = 0;

    // Loads the library from the folders the program chose: on Linux by its
    // full path in each folder that LibrarySearch.h names, on Windows beside
    // the program (Win32Libraries.h). Never through the system loader's
    // ordinary search, which would also try the current folder.
    virtual LoadResult load() = 0;

    // Looks an entry point up by its exact name in a loaded library.
    virtual LoadResult lookUp(void* library, const char* name) = 0;
};

// The platform's loader for the Port library: libPort.so from the folders
// that LibrarySearch.h names, or Port.dll from the program's own folder.
class SystemLoader final : public Loader {
public:
    [[nodiscard]] std::string_view fileName() const override;
    LoadResult load() override;
    LoadResult lookUp(void* library, const char* name) override;
};

}  // namespace portlib
