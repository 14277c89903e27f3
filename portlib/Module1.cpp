#include "Module1.h"

namespace portlib {

void* Module1::lookUp(const char* name)
{
    const auto library = "the Port library (" + loader_.fileName() + ")";
    if (library_ == nullptr) {
        LoadResult loaded = loader_.load();
        if (loaded.address == nullptr)
            throw BindingError("Cannot load " + library + ": " + loaded.error);
        library_ = loaded.address;
    }
    LoadResult found = loader_.lookUp(library_, name);
    if (found.address == nullptr)
        throw BindingError("The entry point " + std::string(name) + " is missing from " +
                           library + ": " + found.error);
    return found.address;
}

std::int16_t Module1::OPENCOM(std::wstring_view settings)
{
    auto opencom = bound(opencom_, "OPENCOM");
    const std::string text = toLocaleText(settings);
    return opencom(text.c_str());
}

void Module1::CLOSECOM() { bound(closecom_, "CLOSECOM")(); }
void Module1::DTR(std::int16_t on) { bound(dtr_, "DTR")(on); }
void Module1::RTS(std::int16_t on) { bound(rts_, "RTS")(on); }
void Module1::TXD(std::int16_t on) { bound(txd_, "TXD")(on); }
std::int16_t Module1::CTS() { return bound(cts_, "CTS")(); }
std::int16_t Module1::DSR() { return bound(dsr_, "DSR")(); }
std::int16_t Module1::DCD() { return bound(dcd_, "DCD")(); }
std::int16_t Module1::RI() { return bound(ri_, "RI")(); }

}  // namespace portlib
