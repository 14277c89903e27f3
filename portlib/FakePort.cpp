/*
 * Answers the Port entry points from memory, so that a test can choose the results and see which
 * calls arrived. FakeLoader::load gives a handle, lookUp turns a name into the address of a
 * function here, and calls through that address are recorded in `fake` before they are answered.
 * That one object serves every loader, so results must be set after reset(), which wipes them.
 */
#include "FakePort.h"

#include <Port.h>

#include "Utf8.h"

namespace fakeport {
namespace {

Library fake;
char handle;  // any non-null address stands for the loaded library

std::int16_t PORT_CALL opencom(const char* settings)
{
    fake.calls.push_back(std::string("OPENCOM ") + settings);
    return fake.opencomResult;
}
void PORT_CALL closecom() { fake.calls.emplace_back("CLOSECOM"); }
void PORT_CALL dtr(std::int16_t on) { fake.calls.push_back("DTR " + std::to_string(on)); }
void PORT_CALL rts(std::int16_t on) { fake.calls.push_back("RTS " + std::to_string(on)); }
void PORT_CALL txd(std::int16_t on) { fake.calls.push_back("TXD " + std::to_string(on)); }
std::int16_t input(const char* name, std::size_t index)
{
    fake.calls.emplace_back(name);
    return fake.inputs.at(index);
}
std::int16_t PORT_CALL cts() { return input("CTS", 0); }
std::int16_t PORT_CALL dsr() { return input("DSR", 1); }
std::int16_t PORT_CALL dcd() { return input("DCD", 2); }
std::int16_t PORT_CALL ri() { return input("RI", 3); }

// As Port.h asks: cut at a character's start to leave room for the zero.
std::int16_t PORT_CALL status(char* text, std::int16_t size)
{
    fake.calls.emplace_back("STATUS");
    if (text == nullptr || size < 1) return 0;
    // Needs no check: entryPoint gives out this function only while `fake.status` holds a text,
    // which must then stay set.
    const std::string& condition = *fake.status;
    // With size 4 and "abcdef", three bytes are copied, the zero goes to text[3], and the result
    // is 3.
    const std::size_t length = text::wholeCharacters(condition, static_cast<std::size_t>(size) - 1);
    condition.copy(text, length);
    text[length] = '\0';
    return static_cast<std::int16_t>(length);
}

void* entryPoint(const char* name)
{
    // Built anew on each call, so that STATUS follows `fake.status` as it is at the time of the
    // lookup.
    const std::map<std::string, void*> table{
        {"OPENCOM", reinterpret_cast<void*>(&opencom)},
        {"CLOSECOM", reinterpret_cast<void*>(&closecom)},
        {"DTR", reinterpret_cast<void*>(&dtr)},
        {"RTS", reinterpret_cast<void*>(&rts)},
        {"TXD", reinterpret_cast<void*>(&txd)},
        {"CTS", reinterpret_cast<void*>(&cts)},
        {"DSR", reinterpret_cast<void*>(&dsr)},
        {"DCD", reinterpret_cast<void*>(&dcd)},
        {"RI", reinterpret_cast<void*>(&ri)},
        {"STATUS", fake.status ? reinterpret_cast<void*>(&status) : nullptr},
    };
    const auto found = table.find(name);
    return found != table.end() ? found->second : nullptr;
}

}  // namespace

Library& library() { return fake; }
void reset() { fake = Library{}; }

portlib::Result<void*> FakeLoader::load()
{
    // Counted before the failure is decided, so refused loads count as well.
    ++loads;
    if (loadFails) return portlib::ErrorText(loadError);
    return static_cast<void*>(&handle);
}

portlib::Result<void*> FakeLoader::lookUp(void* library, const char* name)
{
    ++lookups[name];
    // Catches a caller that passes anything but the handle from load().
    if (library != &handle) return portlib::ErrorText("not the fake library's handle");
    void* address = missing.count(name) != 0 ? nullptr : entryPoint(name);
    if (address == nullptr) return portlib::ErrorText("undefined symbol: ", name);
    return address;
}

}  // namespace fakeport
