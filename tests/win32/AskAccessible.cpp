// Asks each child window of the program's window for its accessible object,
// as a screen reader does first (WM_GETOBJECT), and prints how many answered
// with one. The answer is not used: the question makes the program load
// what it needs to answer.
#include <windows.h>

#include <oleacc.h>

#include <cstdio>

namespace {

BOOL CALLBACK ask(HWND child, LPARAM answered)
{
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(child, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_ABORTIFHUNG, 5000,
                            &result) != 0 &&
        static_cast<LRESULT>(result) > 0)
        ++*reinterpret_cast<int*>(answered);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ask_accessible WINDOW-TITLE\n");
        return 2;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr) {
        std::fprintf(stderr, "no window of that title\n");
        return 1;
    }
    int answered = 0;
    EnumChildWindows(window, ask, reinterpret_cast<LPARAM>(&answered));
    std::printf("answered %d\n", answered);
    return 0;
}
