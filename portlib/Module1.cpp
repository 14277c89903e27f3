/*
 * Loads the Port library when it is first needed, finds its functions by name, and passes calls on
 * to them. Errors travel up from the loader through library() and entryPoint(), each adding what
 * was being attempted, and end in `reached_`. STATUS reads that member, so its answer depends on
 * how the call before it went.
 */
#include "Module1.h"

#include "SystemText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace portlib {

Result<void*> Module1::library()
{
    // A failed load leaves the handle null, so the next call tries again; a successful one is
    // kept.
    if (library_ == nullptr) {
        const Result<void*> loaded = loader_.load();
        if (!loaded) return ErrorText("Cannot load the Port library (", loader_.fileName(), "): ", loaded.error());
        library_ = *loaded;
    }
    return library_;
}

Result<void*> Module1::entryPoint(const char* name)
{
    const Result<void*> loaded = library();
    if (!loaded) return loaded;
    const Result<void*> found = loader_.lookUp(*loaded, name);
    if (!found)
        return ErrorText("The entry point ", name, " is missing from the Port library (", loader_.fileName(),
                         "): ", found.error());
    return *found;
}

// Null means that the reason is in `reached_`.
void* Module1::bound(const char* name)
{
    const Result<void*> found = entryPoint(name);
    if (!found) {
        reached_ = found.error();
        return nullptr;
    }
    return *found;
}

std::int16_t Module1::OPENCOM(std::wstring_view settings)
{
    // Bound first: a library without OPENCOM is the error to report,
    // whatever the text.
    if (!bind(opencom_, "OPENCOM")) return 0;
    // Room for 255 bytes and the terminating zero.
    std::array<char, 256> text{};
    reached_ = toLocaleText(settings, text);
    if (!reached_) return 0;
    return opencom_(text.data());
}

void Module1::CLOSECOM() { call(closecom_, "CLOSECOM"); }
void Module1::DTR(std::int16_t on) { call(dtr_, "DTR", on); }
void Module1::RTS(std::int16_t on) { call(rts_, "RTS", on); }
void Module1::TXD(std::int16_t on) { call(txd_, "TXD", on); }
std::int16_t Module1::CTS() { return call(cts_, "CTS"); }
std::int16_t Module1::DSR() { return call(dsr_, "DSR"); }
std::int16_t Module1::DCD() { return call(dcd_, "DCD"); }
std::int16_t Module1::RI() { return call(ri_, "RI"); }

std::string_view Module1::STATUS(std::span<char> text)
{
    // After a failed call the library is not asked, and the error stays in place.
    if (!reached_ || text.empty()) return {};
    if (!statusLookedUp_) {
        const Result<void*> loaded = library();
        if (!loaded) {
            reached_ = loaded.error();
            return {};
        }
        // Optional: a library without it tells no condition.
        if (const Result<void*> status = loader_.lookUp(*loaded, "STATUS"))
            status_ = reinterpret_cast<PORT_STATUS_FN>(*status);
        // Set only once the library is loaded, so a failed load is tried again, but a missing
        // STATUS is looked up just once.
        statusLookedUp_ = true;
    }
    text[0] = '\0';
    if (status_ == nullptr) return {};
    const auto size = static_cast<std::int16_t>(std::min<std::size_t>(text.size(), INT16_MAX));
    // Whatever the library returns, the text stays within the buffer and ends.
    const auto written = static_cast<std::size_t>(std::clamp<int>(status_(text.data(), size), 0, size - 1));
    // With a size of 10, a result of 50 becomes 9 and a result of -1 becomes 0.
    text[written] = '\0';
    // Measured to the first zero, which may come before `written`.
    return {text.data(), std::char_traits<char>::length(text.data())};
}

}  // namespace portlib
