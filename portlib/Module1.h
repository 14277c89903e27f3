// Module1: the program's binding to the Port library. Each entry point is
// bound at its own first call: the library is loaded (once, and never
// unloaded), the entry point is looked up by its exact name and its address
// cached. Entry points never called are never looked up. STATUS is optional:
// a library without it is bound as one that tells no condition.
#pragma once

#include "Loader.h"
#include "Result.h"

#include <Port.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace portlib {

class Module1 {
public:
    explicit Module1(Loader& loader) : loader_(loader) {}

    // The settings text is handed to the library as zero-terminated 8-bit
    // text in the locale's encoding (the system's ANSI code page on Windows).
    std::int16_t OPENCOM(std::wstring_view settings);
    void CLOSECOM();
    void DTR(std::int16_t on);
    void RTS(std::int16_t on);
    void TXD(std::int16_t on);
    std::int16_t CTS();
    std::int16_t DSR();
    std::int16_t DCD();
    std::int16_t RI();
    // The port's condition in the library's words, written into `text` as
    // zero-terminated UTF-8, and the view of it; empty when the library has
    // no STATUS, which is looked up once and is no error when missing.
    std::string_view STATUS(std::span<char> text);

    // Whether every call so far reached the library; if one did not, why:
    // the library could not be loaded, it lacks the entry point, or the
    // settings text has no form in the locale's encoding. The error names
    // the library, the entry point and what the operating system said. The
    // first is kept for good: no later call reaches the library or the
    // loader, and each returns 0, so that a caller sees the first error even
    // when it looks only after several calls.
    [[nodiscard]] const Result<void>& reached() const { return reached_; }

private:
    // Whether the entry point is bound, binding it at its first call; never
    // once an error is kept.
    template <typename Function>
    bool bind(Function& cached, const char* name)
    {
        if (!reached_) return false;
        if (cached == nullptr) cached = reinterpret_cast<Function>(bound(name));
        return cached != nullptr;
    }
    // Calls the entry point if it is bound; else gives 0.
    template <typename Function, typename... Arguments>
    auto call(Function& cached, const char* name, Arguments... arguments)
    {
        using Value = decltype(cached(arguments...));
        return bind(cached, name) ? cached(arguments...) : Value();
    }
    // The library, loaded at the first call that needs it.
    Result<void*> library();
    // The entry point's address in the library.
    Result<void*> entryPoint(const char* name);
    // The entry point's address, or null with the error kept.
    void* bound(const char* name);

    Loader& loader_;
    void* library_ = nullptr;
    Result<void> reached_;
    PORT_OPENCOM_FN opencom_ = nullptr;
    PORT_CLOSECOM_FN closecom_ = nullptr;
    PORT_OUTPUT_FN dtr_ = nullptr;
    PORT_OUTPUT_FN rts_ = nullptr;
    PORT_OUTPUT_FN txd_ = nullptr;
    PORT_INPUT_FN cts_ = nullptr;
    PORT_INPUT_FN dsr_ = nullptr;
    PORT_INPUT_FN dcd_ = nullptr;
    PORT_INPUT_FN ri_ = nullptr;
    PORT_STATUS_FN status_ = nullptr;
    bool statusLookedUp_ = false;  // whether a missing STATUS is known to be missing
};

}  // namespace portlib
