// The Port library on Windows: Port.dll from the program's own folder or the
// system folders. LOAD_LIBRARY_SEARCH_DEFAULT_DIRS leaves out the current
// folder and PATH, which the ordinary search also tries, so that a Port.dll
// planted in either is never loaded.
#include "Loader.h"

#include <windows.h>

#include <string_view>

namespace portlib {
namespace {

// The system's text for an error code, as UTF-8, with the code itself. Some
// texts name the file as an insert ("Bad EXE format for %1."): `file` fills it.
std::string systemMessage(DWORD code, std::wstring_view file = L"the file")
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(text, length) : L"unknown error";
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    for (auto insert = message.find(L"%1"); insert != std::wstring::npos;
         insert = message.find(L"%1", insert + file.size()))
        message.replace(insert, 2, file);

    std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(
                         CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0,
                         nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(),
                        static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8 + " (error " + std::to_string(code) + ")";
}

class Win32Loader final : public Loader {
public:
    [[nodiscard]] std::string fileName() const override { return "Port.dll"; }

    LoadResult load() override
    {
        // Never freed: the module stays loaded until the program ends.
        HMODULE library = LoadLibraryExW(L"Port.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (library == nullptr) return {nullptr, systemMessage(GetLastError(), L"Port.dll")};
        return {library, {}};
    }

    LoadResult lookUp(void* library, const char* name) override
    {
        FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
        if (address == nullptr) return {nullptr, systemMessage(GetLastError())};
        return {reinterpret_cast<void*>(address), {}};
    }
};

}  // namespace

std::unique_ptr<Loader> systemLoader() { return std::make_unique<Win32Loader>(); }

}  // namespace portlib
