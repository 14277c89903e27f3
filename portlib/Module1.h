// Module1: the program's binding to the Port library. Each entry point is
// bound at its own first call: the library is loaded (once, and never
// unloaded), the entry point is looked up by its exact name and its address
// cached. Entry points never called are never looked up.
#pragma once

#include "Loader.h"

#include <Port.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace portlib {

// Raised by a call that could not reach the library: the library could not
// be loaded, it lacks the entry point, or the settings text has no form in
// the locale's encoding. The message names the library, the entry point and
// what the operating system said. Nothing is cached, so the next call tries
// again.
class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

private:
    template <typename Function>
    Function bound(Function& cached, const char* name)
    {
        if (cached == nullptr) cached = reinterpret_cast<Function>(lookUp(name));
        return cached;
    }
    void* lookUp(const char* name);

    Loader& loader_;
    void* library_ = nullptr;
    PORT_OPENCOM_FN opencom_ = nullptr;
    PORT_CLOSECOM_FN closecom_ = nullptr;
    PORT_OUTPUT_FN dtr_ = nullptr;
    PORT_OUTPUT_FN rts_ = nullptr;
    PORT_OUTPUT_FN txd_ = nullptr;
    PORT_INPUT_FN cts_ = nullptr;
    PORT_INPUT_FN dsr_ = nullptr;
    PORT_INPUT_FN dcd_ = nullptr;
    PORT_INPUT_FN ri_ = nullptr;
};

// The locale's 8-bit form of `text`; raises BindingError when a character
// has none.
std::string toLocaleText(std::wstring_view text);

}  // namespace portlib
