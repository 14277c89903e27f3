// The Port library on Windows: Port.dll from the program's own folder or the
// system folders. LOAD_LIBRARY_SEARCH_DEFAULT_DIRS leaves out the current
// folder and PATH, which the ordinary search also tries, so that a Port.dll
// planted in either is never loaded.
#include "Loader.h"

#include <windows.h>

#include <array>

namespace portlib {
namespace {

// The system's text for an error code, as UTF-8, with the code itself.
ErrorText systemMessage(DWORD code)
{
    std::array<wchar_t, ErrorText::capacity> message{};
    auto length = static_cast<int>(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                                  nullptr, code, 0, message.data(),
                                                  static_cast<DWORD>(message.size()), nullptr));
    while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r' ||
                          message[length - 1] == L' ' || message[length - 1] == L'.'))
        --length;

    std::array<char, ErrorText::capacity> utf8{};
    const int size = WideCharToMultiByte(CP_UTF8, 0, message.data(), length, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, nullptr);
    const std::string_view text =
        size > 0 ? std::string_view(utf8.data(), static_cast<std::size_t>(size)) : "unknown error";
    return ErrorText(text, " (error ", code, ")");
}

}  // namespace

std::string_view SystemLoader::fileName() const { return "Port.dll"; }

LoadResult SystemLoader::load()
{
    // Never freed: the module stays loaded until the program ends.
    HMODULE library = LoadLibraryExW(L"Port.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library == nullptr) return {nullptr, systemMessage(GetLastError())};
    return {library, {}};
}

LoadResult SystemLoader::lookUp(void* library, const char* name)
{
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    if (address == nullptr) return {nullptr, systemMessage(GetLastError())};
    return {reinterpret_cast<void*>(address), {}};
}

}  // namespace portlib
