// libFuzzer target for the Telnet parser. Besides running clean under the
// sanitizers, whatever it is fed must give the same events and the same
// last words whole or cut in two anywhere, and no subnegotiation longer than
// the limit.
#include "Telnet.h"
#include "TelnetEvents.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    port::telnet::Parser whole;
    port::telnet::EventList events;
    whole.feed(bytes, events);
    for (const auto& event : events.events)
        if (event.payload.size() > port::telnet::maxSubnegotiation) std::abort();

    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    port::telnet::Parser pieces;
    port::telnet::EventList split;
    pieces.feed(bytes.first(cut), split);
    pieces.feed(bytes.subspan(cut), split);
    if (split.events != events.events || pieces.lastWords() != whole.lastWords()) std::abort();
    return 0;
}
