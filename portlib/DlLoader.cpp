// The Port library on POSIX systems: libPort.so, opened by its absolute path
// from the folders that LibrarySearch.h names, never through dlopen's own
// search (which reads an empty entry of LD_LIBRARY_PATH as the current
// folder).
#include "LibrarySearch.h"
#include "Loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace portlib {
namespace {

constexpr char fileName[] = "libPort.so";

// The folders in which the dynamic loader finds the system's libraries.
constexpr std::array<std::string_view, 6> systemFolders{
    "/usr/local/lib/" VORLAN_LIBRARY_ARCHITECTURE, "/usr/local/lib", "/lib/" VORLAN_LIBRARY_ARCHITECTURE,
    "/usr/lib/" VORLAN_LIBRARY_ARCHITECTURE,       "/lib",           "/usr/lib",
};

std::string lastDlError()
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}

// The program's own library folder, beside its bin folder; empty when the
// program cannot tell where it is.
std::string programLibraryFolder()
{
    std::array<char, PATH_MAX> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    std::string program(path.data(), static_cast<std::size_t>(length));
    const auto slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    program.resize(slash);
    return program + "/" VORLAN_PORT_LIBRARY_FOLDER;
}

std::string joined(const std::vector<std::string>& folders)
{
    std::string text;
    for (const std::string& folder : folders) text += (text.empty() ? "" : ", ") + folder;
    return text.empty() ? "no folder" : text;
}

std::string quoted(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries) text += (text.empty() ? "\"" : ", \"") + entry + "\"";
    return text;
}

}  // namespace

std::string_view SystemLoader::fileName() const { return portlib::fileName; }

Result<void*> SystemLoader::load()
{
    const char* ldLibraryPath = std::getenv("LD_LIBRARY_PATH");
    const auto folders =
        libraryFolders(ldLibraryPath != nullptr ? ldLibraryPath : "", programLibraryFolder(), systemFolders);
    std::string refused;
    std::vector<std::string> notFiles;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + portlib::fileName;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) continue;
        // The loader would wait for ever on a FIFO, or read a device.
        if (!S_ISREG(status.st_mode)) {
            notFiles.push_back(path);
            continue;
        }
        // Never unloaded: the handle lives until the program ends.
        if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
        refused += (refused.empty() ? "" : "; ") + lastDlError();
    }
    if (!refused.empty()) return ErrorText(refused);
    ErrorText error("no ", portlib::fileName, " in ", joined(folders));
    if (!notFiles.empty()) error += ErrorText("; skipped as not a regular file: ", joined(notFiles));
    if (const auto skipped = skippedEntries(ldLibraryPath != nullptr ? ldLibraryPath : ""); !skipped.empty())
        error += ErrorText("; skipped as relative in LD_LIBRARY_PATH: ", quoted(skipped));
    return error;
}

Result<void*> SystemLoader::lookUp(void* library, const char* name)
{
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) return ErrorText(lastDlError());
    return address;
}

}  // namespace portlib
