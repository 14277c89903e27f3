// ostrel1.exe / ostrel2.exe: the Vorlan line monitor on one serial port.
#include "Form1.h"
#include "WideText.h"

#include "Arguments.h"
#include "Deliverable.h"
#include "Loader.h"
#include "Module1.h"
#include "Win32Libraries.h"

#include <commctrl.h>
#include <objbase.h>
#include <windows.h>

#include <array>
#include <cstdlib>

namespace {

// The console handler runs on a thread of the system's, which may be
// reading the form just as wWinMain returns and destroys it: the form is
// read only under this lock, and not at all once it is gone.
CRITICAL_SECTION formLock;
const Form1* mainForm = nullptr;
DWORD mainThreadId = 0;
HANDLE mainThread = nullptr;

// The form the console handler acts on, for as long as it lives.
class ConsoleForm {
public:
    explicit ConsoleForm(const Form1& form) { set(&form); }
    ~ConsoleForm() { set(nullptr); }
    ConsoleForm(const ConsoleForm&) = delete;
    ConsoleForm& operator=(const ConsoleForm&) = delete;

private:
    static void set(const Form1* form)
    {
        EnterCriticalSection(&formLock);
        mainForm = form;
        LeaveCriticalSection(&formLock);
    }
};

// A console's Ctrl+C, its closing, a logoff or a shutdown (when the program
// was started from a console) close the window as the user would, and while
// an error is shown end the program as OK would (a message box ends at
// WM_QUIT). This runs on a thread of the system's: it waits for the
// program to end, which the system would otherwise end on return.
BOOL WINAPI onConsoleEvent(DWORD)
{
    EnterCriticalSection(&formLock);
    // No form once it is gone: the program is ending already.
    if (mainForm != nullptr) {
        if (mainForm->failed())
            PostThreadMessageW(mainThreadId, WM_QUIT, 1, 0);
        else
            PostMessageW(mainForm->window(), WM_CLOSE, 0, 0);
    }
    LeaveCriticalSection(&formLock);
    WaitForSingleObject(mainThread, 5000);
    return TRUE;
}

// --help and --version answer on stdout, refused arguments on stderr with
// status 2, before the port is opened; started without either stream (from
// a shortcut) the program shows the line in a message box.
int answer(monitor::Invocation invocation)
{
    using monitor::Invocation;
    const bool refused = invocation == Invocation::Refused;
    portlib::ErrorText line = invocation == Invocation::Version
                                  ? monitor::versionLine(monitor::deliverableName, monitor::version)
                                  : monitor::usage(monitor::deliverableName, monitor::portSettings);
    const HANDLE stream = GetStdHandle(refused ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    const portlib::ErrorText ended(line, "\r\n");
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE ||
        !WriteFile(stream, ended.c_str(), static_cast<DWORD>(ended.view().size()), &written, nullptr)) {
        MessageBoxW(nullptr, fromUtf8(line.view()).c_str(), nullptr,
                    MB_OK | (refused ? MB_ICONERROR : MB_ICONINFORMATION));
    }
    return refused ? 2 : 0;
}

// Asks the Port library for the record (Port.h), the other kind of it
// cleared, so that the argument wins over what the environment held.
void askForRecord(const monitor::Request<wchar_t>& asked)
{
    if (asked.record == nullptr) return;
    const auto variable = [](bool replace) {
        return fromUtf8(monitor::recordVariable(monitor::portSettings, replace).view());
    };
    SetEnvironmentVariableW(variable(asked.replace).c_str(), asked.record);
    SetEnvironmentVariableW(variable(!asked.replace).c_str(), nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // Before anything loads a DLL: a DLL that the program or a library
    // loads by its bare name is then never taken from the current folder.
    portlib::keepCurrentFolderOutOfDllSearch();
    const auto asked = monitor::request(static_cast<std::size_t>(__argc - 1), __wargv + 1);
    if (asked.invocation != monitor::Invocation::Run) return answer(asked.invocation);
    askForRecord(asked);
    // Held while the program runs, so that the installer can tell that its
    // files are in use (packaging/nsis/vorlan.nsi). Not closed: Windows lets
    // go of it when the program ends. With no DACL any user may open it: the
    // installer run by another user, and a second program of another user's,
    // which then holds it too, so that it lasts while any program runs.
    // Written out rather than made by InitializeSecurityDescriptor and
    // SetSecurityDescriptorDacl, which the programs would import for this
    // alone.
    SECURITY_DESCRIPTOR anyoneMayOpen{
        SECURITY_DESCRIPTOR_REVISION, 0, SE_DACL_PRESENT, nullptr, nullptr, nullptr, nullptr};
    SECURITY_ATTRIBUTES runningSecurity{sizeof(SECURITY_ATTRIBUTES), &anyoneMayOpen, FALSE};
    CreateMutexW(&runningSecurity, FALSE, VORLAN_RUNNING_MUTEX);
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The controls answer a screen reader's questions with COM objects, for
    // the life of the program.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Form1 form(port, monitor::portSettings, monitor::deliverableName);
    // Before the load, whose error box a console event must end too.
    InitializeCriticalSection(&formLock);
    const ConsoleForm consoleForm(form);
    mainThreadId = GetCurrentThreadId();
    if (GetConsoleWindow() != nullptr && DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                                                         &mainThread, SYNCHRONIZE, FALSE, 0))
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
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
