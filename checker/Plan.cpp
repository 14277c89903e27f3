/*
 * Sets out which calls are made on a Port library, in which order and with which values, and puts
 * each call into words; nothing here calls the library. probes() builds the whole plan from the
 * number of refreshes alone and keeps no state, so the same number gives the same runs at the same
 * indexes. The small functions before it sort the entry points into inputs, outputs and the rest,
 * and both probes() and described() lean on them.
 */
#include "Plan.h"

#include <Port.h>

namespace checker {

const char* nameOf(Entry entry)
{
    switch (entry) {
    case Entry::OPENCOM: return "OPENCOM";
    case Entry::CLOSECOM: return "CLOSECOM";
    case Entry::DTR: return "DTR";
    case Entry::RTS: return "RTS";
    case Entry::TXD: return "TXD";
    case Entry::CTS: return "CTS";
    case Entry::DSR: return "DSR";
    case Entry::DCD: return "DCD";
    case Entry::RI: return "RI";
    case Entry::STATUS: return "STATUS";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

bool isInput(Entry entry)
{
    return entry == Entry::CTS || entry == Entry::DSR || entry == Entry::DCD || entry == Entry::RI;
}

bool isOutput(Entry entry) { return entry == Entry::DTR || entry == Entry::RTS || entry == Entry::TXD; }

int argumentBytes(Entry entry)
{
    // Two arguments of four bytes each, the text's address and its size. An output's 16-bit level
    // still takes a full four-byte slot.
    if (entry == Entry::STATUS) return 8;
    if (entry == Entry::OPENCOM || isOutput(entry)) return 4;
    return 0;
}

long limitMs(Entry entry)
{
    return entry == Entry::OPENCOM || entry == Entry::CLOSECOM ? PORT_OPEN_LIMIT_MS : PORT_CALL_LIMIT_MS;
}

std::vector<Probe> probes(int refreshes)
{
    std::vector<Probe> all;
    // Comes first, so that entry points found missing here can hold back the runs that need them.
    // Having no steps, it is never skipped itself.
    all.push_back({"entry points", {}, false, true});

    // As the tool: OPENCOM and DTR(1) at the start, then the inputs, STATUS
    // and the outputs at each refresh (monitor/LineMonitor.cpp), then
    // CLOSECOM. The outputs change at each refresh, as a user's clicks would.
    Probe tool{"refreshes", {{Entry::OPENCOM}, {Entry::DTR, 1}}, true, false};
    for (int refresh = 1; refresh <= refreshes; ++refresh) {
        for (Entry input : {Entry::CTS, Entry::DSR, Entry::DCD, Entry::RI})
            tool.steps.push_back({input, 0, 0, false, refresh});
        tool.steps.push_back({Entry::STATUS, 0, toolStatusSize, false, refresh});
        // Odd refreshes set the outputs to 1 and even ones to 0: five refreshes give 1, 0, 1, 0,
        // 1.
        const auto level = static_cast<std::int16_t>(refresh % 2);
        for (Entry output : {Entry::TXD, Entry::DTR, Entry::RTS})
            tool.steps.push_back({output, level, 0, false, refresh});
    }
    tool.steps.push_back({Entry::CLOSECOM});
    all.push_back(tool);

    Probe status{"STATUS sizes", {{Entry::OPENCOM}}, false, false};
    for (int size : {1, 2, 8, toolStatusSize, 0}) status.steps.push_back({Entry::STATUS, 0, size});
    // The NULL call still states the full size of 512, so only the missing buffer sets it apart
    // from the tool's own call.
    status.steps.push_back({Entry::STATUS, 0, toolStatusSize, true});
    status.steps.push_back({Entry::CLOSECOM});
    all.push_back(status);

    all.push_back({"OPENCOM twice",
                   {{Entry::OPENCOM}, {Entry::OPENCOM, 0, 0, false, 0, "a second time"}, {Entry::CLOSECOM}},
                   false,
                   false});

    // Each alone, so that a crash in one hides no other.
    for (Entry entry : allEntries) {
        // Leaves nine entry points here and nine in the loop below, which with the four runs above
        // makes 22 in all.
        if (entry == Entry::OPENCOM) continue;
        // The level of 1 matters to the outputs only; the other calls carry it unused.
        const Step step{entry, 1, entry == Entry::STATUS ? toolStatusSize : 0, false, 0, "before OPENCOM"};
        all.push_back({std::string(nameOf(entry)) + " before OPENCOM", {step}, false, false});
    }
    for (Entry entry : allEntries) {
        // CLOSECOM stays in, so one of these runs closes twice.
        if (entry == Entry::OPENCOM) continue;
        const Step step{entry, 1, entry == Entry::STATUS ? toolStatusSize : 0, false, 0, "after CLOSECOM"};
        all.push_back({std::string(nameOf(entry)) + " after CLOSECOM",
                       {{Entry::OPENCOM}, {Entry::CLOSECOM}, step},
                       false,
                       false});
    }
    return all;
}

std::string described(const Step& step)
{
    std::string text = nameOf(step.entry);
    if (step.entry == Entry::STATUS)
        text += step.nullText ? "(NULL, " + std::to_string(step.statusSize) + ")"
                              : "(text, " + std::to_string(step.statusSize) + ")";
    else if (isOutput(step.entry))
        text += "(" + std::to_string(step.level) + ")";
    else if (step.entry == Entry::OPENCOM)
        text += "(settings)";
    else
        text += "()";
    if (step.refresh > 0) text += " in refresh " + std::to_string(step.refresh);
    // The context is read without a null check, so a step with nothing to say needs an empty
    // string.
    if (*step.context != '\0') text += std::string(" ") + step.context;
    return text;
}

}  // namespace checker
