// The operating system's dynamic loader, behind a seam so that tests can
// count loads and lookups and make either of them fail.
#pragma once

#include "Result.h"

#include <string_view>

namespace portlib {

class Loader {
public:
    virtual ~Loader() = default;

    // The library's file name, as the error messages name it.
    [[nodiscard]] virtual std::string_view fileName() const = 0;

    // Loads the library from the folders the program chose: on Linux by its
    // full path in each folder that LibrarySearch.h names, on Windows beside
    // the program (Win32Libraries.h). Never through the system loader's
    // ordinary search, which would also try the current folder. Gives the
    // library's handle, or the operating system's own message for why not.
    virtual Result<void*> load() = 0;

    // Looks an entry point up by its exact name in a loaded library.
    virtual Result<void*> lookUp(void* library, const char* name) = 0;
};

// The platform's loader for the Port library: libPort.so from the folders
// that LibrarySearch.h names, or Port.dll from the program's own folder.
class SystemLoader final : public Loader {
public:
    [[nodiscard]] std::string_view fileName() const override;
    Result<void*> load() override;
    Result<void*> lookUp(void* library, const char* name) override;
};

}  // namespace portlib
