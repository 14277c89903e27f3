// The Port library on Windows: Port.dll from the program's own folder or the
// system folders. LOAD_LIBRARY_SEARCH_DEFAULT_DIRS leaves out the current
// folder and PATH, which the ordinary search also tries, so that a Port.dll
// planted in either is never loaded.
#include "Loader.h"

#include <windows.h>

#include <array>
#include <string_view>

namespace portlib {
namespace {

// The system's text for an error code, as UTF-8, with the code itself. Some
// texts name the file as an insert ("Bad EXE format for %1."): `file` fills it.
ErrorText systemMessage(DWORD code, std::wstring_view file = L"the file")
{
    std::array<wchar_t, ErrorText::capacity> message{};
    auto length = static_cast<int>(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                                  nullptr, code, 0, message.data(),
                                                  static_cast<DWORD>(message.size()), nullptr));
    while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r' ||
                          message[length - 1] == L' ' || message[length - 1] == L'.'))
        --length;
    std::array<wchar_t, ErrorText::capacity> filled{};
    std::size_t used = 0;
    for (int i = 0; i < length && used < filled.size(); ++i) {
        if (message[i] == L'%' && i + 1 < length && message[i + 1] == L'1') {
            for (const wchar_t c : file)
                if (used < filled.size()) filled[used++] = c;
            ++i;
        } else {
            filled[used++] = message[i];
        }
    }

    std::array<char, ErrorText::capacity> utf8{};
    const int size = WideCharToMultiByte(CP_UTF8, 0, filled.data(), static_cast<int>(used), utf8.data(),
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
    if (library == nullptr) return {nullptr, systemMessage(GetLastError(), L"Port.dll")};
    return {library, {}};
}

LoadResult SystemLoader::lookUp(void* library, const char* name)
{
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    if (address == nullptr) return {nullptr, systemMessage(GetLastError())};
    return {reinterpret_cast<void*>(address), {}};
}

}  // namespace portlib
