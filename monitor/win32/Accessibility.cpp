#include "Accessibility.h"

#include "WideText.h"
#include "Win32Libraries.h"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <new>
#include <string_view>

namespace {

// A control's description, as UTF-16 ready for a screen reader's question.
// The control owns it: made at its first setAccessibleDescription(), freed
// with the control.
struct Description {
    WideText text;
};

LRESULT CALLBACK answer(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);

// The description `control` owns; none before its first
// setAccessibleDescription() or once it is destroyed.
Description* descriptionOf(HWND control)
{
    DWORD_PTR data = 0;
    return GetWindowSubclass(control, &answer, 0, &data) != FALSE ? reinterpret_cast<Description*>(data) : nullptr;
}

// Windows' own accessible object for a control, with the description that
// the control owns. Every other question goes to Windows' object. (Dynamic
// annotation, the other way to add one, is not implemented by wine.)
class Described final : public IAccessible {
public:
    Described(HWND control, IAccessible* standard) : control_(control), standard_(standard) {}
    Described(const Described&) = delete;
    Described& operator=(const Described&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (id == IID_IUnknown || id == IID_IDispatch || id == IID_IAccessible) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) destroy(this);
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        if (description == nullptr) return E_POINTER;
        // Asked of the control at each question: the window may have changed
        // it since, and a screen reader may keep this object after the
        // control is gone.
        const Description* text = descriptionOf(control_);
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF || text == nullptr)
            return standard_->get_accDescription(child, description);
        *description = SysAllocStringLen(text->text.c_str(), static_cast<UINT>(text->text.length));
        return *description != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return standard_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return standard_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return standard_->GetIDsOfNames(id, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* wrong) override
    {
        return standard_->Invoke(member, id, locale, flags, parameters, result, exception, wrong);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return standard_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return standard_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        return standard_->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return standard_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return standard_->get_accRole(child, role);
    }
    // A box's check state as the box shows it: a grayed box is mixed
    // (screen readers say "half checked") and not checked. Windows' own
    // object for a button may say otherwise (wine's tells neither).
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        const HRESULT result = standard_->get_accState(child, state);
        if (FAILED(result) || child.vt != VT_I4 || child.lVal != CHILDID_SELF || state->vt != VT_I4) return result;
        state->lVal &= ~(STATE_SYSTEM_CHECKED | STATE_SYSTEM_MIXED);
        switch (SendMessageW(control_, BM_GETCHECK, 0, 0)) {
        case BST_CHECKED: state->lVal |= STATE_SYSTEM_CHECKED; break;
        case BST_INDETERMINATE: state->lVal |= STATE_SYSTEM_MIXED; break;
        default: break;
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return standard_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return standard_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return standard_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return standard_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return standard_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long how, VARIANT child) override { return standard_->accSelect(how, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return standard_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return standard_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return standard_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return standard_->put_accValue(child, value);
    }

    // On the process heap rather than through operator new, which would
    // bring the C++ runtime's exceptions into a program built without them.
    static Described* make(HWND control, IAccessible* standard)
    {
        void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(Described));
        return memory != nullptr ? ::new (memory) Described(control, standard) : nullptr;
    }

private:
    ~Described() { standard_->Release(); }

    static void destroy(Described* described)
    {
        described->~Described();
        HeapFree(GetProcessHeap(), 0, described);
    }

    HWND control_;
    IAccessible* standard_;
    std::atomic<ULONG> references_{1};
};

// OLEACC.dll is not a KnownDLL: imported, it would be looked for beside the
// program first, where a planted one would run. It is loaded from the system
// folder at the first question of a screen reader instead, and kept.
struct Oleacc {
    decltype(&CreateStdAccessibleObject) createStdAccessibleObject = nullptr;
    decltype(&LresultFromObject) lresultFromObject = nullptr;
};

// Asked on the window's thread only.
const Oleacc& oleacc()
{
    static bool loaded = false;
    static Oleacc functions;
    if (!loaded) {
        loaded = true;
        if (const portlib::Result<HMODULE> library = portlib::loadFromSystem(L"oleacc.dll")) {
            functions.createStdAccessibleObject =
                portlib::functionIn<decltype(&CreateStdAccessibleObject)>(*library, "CreateStdAccessibleObject");
            functions.lresultFromObject =
                portlib::functionIn<decltype(&LresultFromObject)>(*library, "LresultFromObject");
        }
    }
    return functions;
}

LRESULT CALLBACK answer(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    switch (message) {
    case WM_GETOBJECT: {
        const Oleacc& functions = oleacc();
        if (static_cast<LONG>(lParam) != OBJID_CLIENT || functions.createStdAccessibleObject == nullptr ||
            functions.lresultFromObject == nullptr)
            break;
        IAccessible* standard = nullptr;
        if (FAILED(functions.createStdAccessibleObject(control, OBJID_CLIENT, IID_IAccessible,
                                                       reinterpret_cast<void**>(&standard))))
            break;
        auto* described = Described::make(control, standard);
        if (described == nullptr) {
            standard->Release();
            break;
        }
        const LRESULT result = functions.lresultFromObject(IID_IAccessible, wParam, described);
        described->Release();
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(control, &answer, 0);
        HeapFree(GetProcessHeap(), 0, reinterpret_cast<Description*>(data));
        break;
    default: break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void setAccessibleDescription(HWND control, std::string_view description)
{
    Description* owned = descriptionOf(control);
    if (owned == nullptr) {
        // On the process heap, as the accessible objects are.
        void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(Description));
        if (memory == nullptr) return;
        owned = ::new (memory) Description;
        if (SetWindowSubclass(control, &answer, 0, reinterpret_cast<DWORD_PTR>(owned)) == FALSE) {
            HeapFree(GetProcessHeap(), 0, memory);
            return;
        }
    }
    owned->text = fromUtf8(description);
}

namespace {

// UI Automation's NotificationKind_Other and NotificationProcessing_ImportantMostRecent.
constexpr int notificationKindOther = 4;
constexpr int importantMostRecent = 1;

// UTF-8 as a BSTR; null when out of memory.
BSTR bstr(std::string_view utf8)
{
    const WideText text = fromUtf8(utf8);
    return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.length));
}

}  // namespace

Notifications notificationsIn(HMODULE module)
{
    if (module == nullptr) return {};
    const Notifications found{
        portlib::functionIn<Notifications::HostProvider>(module, "UiaHostProviderFromHwnd"),
        portlib::functionIn<Notifications::RaiseNotification>(module, "UiaRaiseNotificationEvent"),
    };
    return found.hostProvider != nullptr && found.raiseNotification != nullptr ? found : Notifications{};
}

void announce(const Notifications& notifications, HWND control, std::string_view text)
{
    if (notifications.raiseNotification == nullptr) return;
    IUnknown* provider = nullptr;
    if (FAILED(notifications.hostProvider(control, &provider)) || provider == nullptr) return;
    // The control's caption names its announcements: a newer one replaces
    // an older of the same control that was not spoken yet.
    wchar_t caption[64] = {};
    GetWindowTextW(control, caption, 64);
    BSTR spoken = bstr(text);
    BSTR activity = SysAllocString(caption);
    if (spoken != nullptr && activity != nullptr)
        notifications.raiseNotification(provider, notificationKindOther, importantMostRecent, spoken, activity);
    SysFreeString(activity);
    SysFreeString(spoken);
    provider->Release();
}

void announce(HWND control, std::string_view text)
{
    // From System32 only: never a uiautomationcore.dll planted beside the
    // program or in the current folder.
    static const Notifications system = [] {
        const portlib::Result<HMODULE> uiautomation = portlib::loadFromSystem(L"uiautomationcore.dll");
        return uiautomation ? notificationsIn(*uiautomation) : Notifications{};
    }();
    announce(system, control, text);
}
