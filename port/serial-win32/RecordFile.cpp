// The record's file on Windows: made with CreateFileW, written with
// WriteFile. It is shared for reading only, so that a viewer may open it
// while it grows, but neither it nor its folder can be removed under it.
#include "Platform.h"

#include <windows.h>

#include <array>

namespace port::platform {
namespace {

using WidePath = std::array<wchar_t, Text::capacity + 1>;

// False for a text that is not UTF-8 or does not fit.
bool widen(const Text& text, WidePath& wide)
{
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                                           static_cast<int>(wide.size() - 1));
    if (length <= 0 && size > 0) return false;
    wide[static_cast<std::size_t>(length)] = L'\0';
    return true;
}

class Win32RecordFile final : public RecordFile {
public:
    explicit Win32RecordFile(HANDLE handle) : handle_(handle) {}
    ~Win32RecordFile() override { CloseHandle(handle_); }

    Result<void> write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
                return Error{GetLastError()};
            if (written == 0) return Error{ERROR_DISK_FULL};
            bytes.remove_prefix(written);
        }
        return {};
    }

    bool stillThere() override { return true; }

private:
    HANDLE handle_;
};

// Whether `path` names a device rather than a file: one in the device
// namespace (\\.\, \\?\), or a name that Windows keeps for one in every
// folder (COM1, LPT1, CON, NUL, ..., with any extension: "COM1.vcd" is COM1).
bool namesADevice(std::string_view path)
{
    if (path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\") || path.starts_with("//./") ||
        path.starts_with("//?/"))
        return true;
    const std::size_t slash = path.find_last_of("\\/:");
    // head() and tail() rather than substr(), whose range check would bring
    // the exception runtime into the DLL.
    std::string_view name = slash == std::string_view::npos ? path : tail(path, slash + 1);
    name = head(name, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // `name` begins with `reserved`, in any case.
    const auto startsAs = [&name](std::string_view reserved) {
        if (name.size() < reserved.size()) return false;
        for (std::size_t i = 0; i < reserved.size(); ++i)
            if ((name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]) != reserved[i]) return false;
        return true;
    };
    for (const std::string_view reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (name.size() == reserved.size() && startsAs(reserved)) return true;
    return name.size() == 4 && (startsAs("COM") || startsAs("LPT")) && name[3] >= '0' && name[3] <= '9';
}

}  // namespace

// A link at the path is opened as itself, never followed, and then refused
// with anything else that is not a plain file. A device's name is refused
// before anything is opened: opening a serial port alone may raise its
// lines.
Result<std::unique_ptr<RecordFile>> createRecordFile(const Text& path, bool replace)
{
    if (namesADevice(path)) return Error{0, "a name that Windows keeps for a device"};
    WidePath wide{};
    if (!widen(path, wide)) return Error{ERROR_INVALID_NAME};
    const HANDLE handle =
        CreateFileW(wide.data(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, replace ? OPEN_ALWAYS : CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Error{GetLastError(), {}, "CreateFileW"};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool plain = GetFileInformationByHandle(handle, &information) && GetFileType(handle) == FILE_TYPE_DISK &&
                       (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    if (!plain || (replace && !SetEndOfFile(handle))) {
        const DWORD error = plain ? GetLastError() : 0;
        CloseHandle(handle);
        return Error{error, plain ? Text() : Text("not a regular file"), "CreateFileW"};
    }
    std::unique_ptr<RecordFile> file(new Win32RecordFile(handle));
    if (!file) {
        CloseHandle(handle);
        return Error{ERROR_NOT_ENOUGH_MEMORY, {}, "new"};
    }
    return file;
}

// A device is not even asked: asking may open it.
bool isFolder(const Text& path)
{
    if (namesADevice(path)) return false;
    WidePath wide{};
    if (!widen(path, wide)) return false;
    const DWORD attributes = GetFileAttributesW(wide.data());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Text environment(const char* name)
{
    std::array<wchar_t, 64> wideName{};
    for (std::size_t i = 0; name[i] != '\0' && i + 1 < wideName.size(); ++i)
        wideName[i] = static_cast<wchar_t>(name[i]);
    WidePath value{};
    const DWORD length = GetEnvironmentVariableW(wideName.data(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return {};
    std::array<char, Text::capacity + 1> utf8{};
    const int size = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(length), utf8.data(),
                                         static_cast<int>(utf8.size() - 1), nullptr, nullptr);
    return size > 0 ? Text(std::string_view(utf8.data(), static_cast<std::size_t>(size))) : Text();
}

}  // namespace port::platform
