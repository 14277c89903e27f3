// ostrel1.exe / ostrel2.exe: the Vorlan line monitor on one serial port.
#include "Form1.h"

#include "Deliverable.h"
#include "Loader.h"
#include "Module1.h"

#include <commctrl.h>
#include <objbase.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The controls answer a screen reader's questions with COM objects, for
    // the life of the program.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const auto loader = portlib::systemLoader();
    portlib::Module1 port(*loader);
    Form1 form(port, monitor::portSettings);
    if (!form.load(instance)) return 1;
    form.show(showCommand);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(form.window(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return form.failed() ? 1 : 0;
}
