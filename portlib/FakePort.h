// A recording Port library linked into the test, reached through a fake
// loader that counts loads and lookups and can be told to fail either.
#pragma once

#include "Loader.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fakeport {

// What the fake library has been asked, one entry per call: "OPENCOM
// COM1,1200,N,8,1", "DTR 1", "CTS", "STATUS", "CLOSECOM".
struct Library {
    std::vector<std::string> calls;
    // The results of CTS, DSR, DCD and RI, in that order.
    std::array<std::int16_t, 4> inputs{0, 0, 0, 0};
    std::int16_t opencomResult = 1;
    // The text STATUS writes; without one the library has no STATUS, as
    // the libraries written before it.
    std::optional<std::string> status;
};

// The one fake library; reset() before each test.
Library& library();
void reset();

class FakeLoader final : public portlib::Loader {
public:
    [[nodiscard]] std::string_view fileName() const override { return "libFakePort.so"; }
    portlib::Result<void*> load() override;
    portlib::Result<void*> lookUp(void* library, const char* name) override;

    bool loadFails = false;
    std::string loadError = "libFakePort.so: cannot open shared object file";  // when it fails
    std::set<std::string> missing;                                             // entry points the library lacks
    int loads = 0;
    std::map<std::string, int> lookups;
};

}  // namespace fakeport
