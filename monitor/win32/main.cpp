// ostrel1.exe / ostrel2.exe: the Vorlan line monitor on one serial port.
#include "Form1.h"

#include "Deliverable.h"
#include "Loader.h"
#include "Module1.h"

#include <commctrl.h>
#include <objbase.h>
#include <windows.h>

namespace {

HWND mainWindow = nullptr;
HANDLE mainThread = nullptr;

// A console's Ctrl+C, its closing, a logoff or a shutdown (when the program
// was started from a console) close the window as the user would. This runs
// on a thread of the system's: it asks the window to close and waits for
// the program to end, which the system would otherwise end on return.
BOOL WINAPI onConsoleEvent(DWORD)
{
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    WaitForSingleObject(mainThread, 5000);
    return TRUE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The controls answer a screen reader's questions with COM objects, for
    // the life of the program.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Form1 form(port, monitor::portSettings, monitor::deliverableName);
    if (!form.load(instance)) return 1;
    mainWindow = form.window();
    if (GetConsoleWindow() != nullptr &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, SYNCHRONIZE,
                        FALSE, 0))
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    form.show(showCommand);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(form.window(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return form.failed() ? 1 : 0;
}
