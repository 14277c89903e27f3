#include "Module1.h"

#include <array>

namespace portlib {

void* Module1::lookUp(const char* name)
{
    const std::string_view library = loader_.fileName();
    if (library_ == nullptr) {
        const LoadResult loaded = loader_.load();
        if (loaded.address == nullptr) {
            error_ = ErrorText("Cannot load the Port library (", library, "): ", loaded.error);
            return nullptr;
        }
        library_ = loaded.address;
    }
    const LoadResult found = loader_.lookUp(library_, name);
    if (found.address == nullptr)
        error_ = ErrorText("The entry point ", name, " is missing from the Port library (", library,
                           "): ", found.error);
    return found.address;
}

std::int16_t Module1::OPENCOM(std::wstring_view settings)
{
    // Bound first: a library without OPENCOM is the error to report,
    // whatever the text.
    if (!bind(opencom_, "OPENCOM")) return 0;
    std::array<char, 256> text{};
    error_ = toLocaleText(settings, text);
    if (failed()) return 0;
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

}  // namespace portlib
