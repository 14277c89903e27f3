// For the tests and the fuzzer: the parser's events, kept in a list.
#pragma once

#include "Telnet.h"

#include <vector>

namespace port::telnet {

struct EventList final : Parser::Handler {
    void handle(const Event& event) override { events.push_back(event); }
    std::vector<Event> events;
};

}  // namespace port::telnet
