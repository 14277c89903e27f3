// What each serial Port library brings to the shared core: its devices and
// a few facts about its system. The core (the port, the trace and the entry
// points) is the same on every system; a library defines the functions of
// `platform` once, in its own folder.
#pragma once

#include "Device.h"
#include "Result.h"
#include "Settings.h"
#include "Text.h"

#include <chrono>
#include <memory>
#include <string_view>

namespace port {

struct Status;

struct TimeOfDay {
    unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
    unsigned year = 0, month = 0, day = 0;  // for a record's date
};

namespace platform {

// The device that COMn names when PORT_COMn names none.
Text devicePath(unsigned number);

// The device for a name that PORT_COMn gives, in the platform's own form.
Text namedDevice(const Text& name);

// What the device at `path` is, found without opening it, or the error
// (Error::code) that says why there is no device there. Traces nothing.
Result<Identity> identify(const Text& path);

// Opens `path`, takes it exclusively, saves its settings and applies raw mode
// with `settings`. When `expected` is given, a device other than that one
// (the path changed since identify()) is closed again untouched. Nothing is
// traced. The error tells the step that failed (Error::step, for the
// trace), the system's error (0 when the device at the path was not the
// one expected) and, when another program holds the port, who
// (Error::holder).
Result<std::unique_ptr<Device>> open(const Text& path, const Settings& settings, const Identity* expected);

// What `error`, from identify() or open() on `path`, means to the person at
// the machine, with the facts that the platform can add (what is at the
// path, the group that may open it).
Status problem(const Text& path, ErrorCode error);

// Whether a refused read of the lines means that the device has none.
bool noModemLines(ErrorCode error);

// The device as the texts show it (Windows: "COM3" for "\\.\COM3").
Text shownName(const Text& path);

// A device that PORT_COMn could name, for the texts' example.
const char* exampleDevice();

// Whether `path` names one adapter whatever device node it has now, such as
// a udev link under /dev/serial/by-id or /dev/serial/by-path.
bool namesOneAdapter(std::string_view path);

// Whether `error` means the device has gone, rather than that it refused one
// request.
bool vanished(ErrorCode error);

// The system's text for `error`.
Text reason(ErrorCode error);

// A clock that never goes back, for the timing of reconnects: steady_clock
// on Linux, the tick count on Windows (where libstdc++'s steady_clock calls
// winpthreads, which imports functions that Windows XP lacks).
std::chrono::steady_clock::time_point now();

// The local time of day now.
TimeOfDay localTime();

// The file of a record (Record.h), open for writing only.
class RecordFile : public CHeap {
public:
    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    virtual ~RecordFile() = default;
    // Writes all of `bytes` at the end, with nothing kept back in a buffer;
    // the system's error when it cannot (a full disk).
    virtual Result<void> write(std::string_view bytes) = 0;
    // Whether the file can still be found: false once it, or its folder, was
    // removed, when what is written goes where nobody can read it.
    virtual bool stillThere() = 0;
};

// Makes the record's file at `path` (UTF-8): a new file, or, with `replace`,
// one in place of a regular file there. A link at the path is not followed,
// and nothing blocks, whatever is at the path.
Result<std::unique_ptr<RecordFile>> createRecordFile(const Text& path, bool replace);

// Whether `path` is a folder (a record is then made in it).
bool isFolder(const Text& path);

// An environment variable's value in UTF-8, at most a Text; empty when it
// is not set.
Text environment(const char* name);

// The system's name of the request that drives or reads a line, for the trace.
const char* request(Output line, bool on);
const char* request(Input line);

}  // namespace platform
}  // namespace port
