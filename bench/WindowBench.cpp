// Starts a program on the X display and measures it from the outside: the
// time from exec to its window being mapped (the MapNotify that the X
// server sends to a client listening on the root window, no polling) and to
// its window being fully painted (the last drawing on the screen, which
// XDamage reports on the root window, before a quiet spell), then
// optionally its peak resident set after a hold, the font files it has
// mapped, and the CPU time it uses over an idle spell. Then it ends the
// program.
//
//   vorlan_bench_window [--hold SECONDS] [--idle SECONDS] PROGRAM [ARGS...]
//
// Prints "startup_ms X", "painted_ms X", "icon_at_map_pixels N" (the pixels
// of every image in the window's _NET_WM_ICON, read as the window is mapped:
// 0 for none), then after --hold "peak_rss_kib N" and "font_files N", and
// "cpu_ms X" over --idle. Exits 2 when the program ends or maps no window
// within 20 s.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* message)
{
    std::fprintf(stderr, "vorlan_bench_window: %s\n", message);
    std::exit(2);
}

// VmHWM of /proc/PID/status, in KiB.
long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    fail("no VmHWM in /proc/PID/status");
}

// The font files in the process's address space.
long fontFiles(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path == std::string::npos) continue;
        const std::string file = line.substr(path);
        for (const char* suffix : {".ttf", ".otf", ".ttc", ".pfb", ".pcf", ".pcf.gz"})
            if (file.ends_with(suffix)) files.insert(file);
    }
    return static_cast<long>(files.size());
}

// The pixels of the images in a window's _NET_WM_ICON (width, height, then
// that many pixels, for each image), 0 when it has none.
long iconPixels(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, icon, 0, 1L << 20, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success ||
        data == nullptr)
        return 0;
    // Format 32 comes as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    long pixels = 0;
    for (unsigned long at = 0; at + 2 <= items;) {
        const unsigned long count = values[at] * values[at + 1];
        pixels += static_cast<long>(count);
        at += 2 + count;
    }
    XFree(data);
    return pixels;
}

// When a window was mapped and when the screen was last drawn on before a
// quiet spell, in seconds on the monotonic clock, and the pixels of its
// icon when it was mapped.
struct Times {
    double mapped = 0;
    double painted = 0;
    long iconPixels = 0;
};

// Waits for the first MapNotify of a top-level window that is not an
// override-redirect one (a menu or tooltip), then for `quiet` seconds in
// which nothing is drawn; the last drawing before them finished the first
// frame. False if the child ended.
bool watch(Display* display, int damageEvent, pid_t child, double quiet, Times& times)
{
    const double deadline = seconds(CLOCK_MONOTONIC) + 20;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (seconds(CLOCK_MONOTONIC) < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const double now = seconds(CLOCK_MONOTONIC);
            if (times.mapped == 0 && event.type == MapNotify && event.xmap.override_redirect == False) {
                times.mapped = times.painted = now;
                times.iconPixels = iconPixels(display, event.xmap.window);
            } else if (times.mapped != 0 && event.type == damageEvent + XDamageNotify)
                times.painted = now;
        }
        if (times.mapped != 0 && seconds(CLOCK_MONOTONIC) - times.painted >= quiet) return true;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return false;
        poll(&connection, 1, 5);
    }
    fail("no window was mapped and painted within 20 s");
}

void sleepFor(double duration) { std::this_thread::sleep_for(std::chrono::duration<double>(duration)); }

}  // namespace

int main(int argc, char* argv[])
{
    double hold = 0;
    double idle = 0;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--hold") == 0)
            hold = std::atof(argv[first + 1]);
        else if (std::strcmp(argv[first], "--idle") == 0)
            idle = std::atof(argv[first + 1]);
        else
            break;
    }
    if (first >= argc) fail("usage: vorlan_bench_window [--hold S] [--idle S] PROGRAM [ARGS...]");

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the X display named by DISPLAY");
    int damageEvent = 0;
    int damageError = 0;
    if (XDamageQueryExtension(display, &damageEvent, &damageError) == False)
        fail("the X server has no DAMAGE extension");
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Every drawing on the screen, one event per rectangle.
    XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
    XSync(display, False);  // listening before the program can map anything

    const double start = seconds(CLOCK_MONOTONIC);
    const pid_t child = fork();
    if (child < 0) fail("fork failed");
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }
    // Shorter than any program's first timer tick.
    constexpr double quiet = 0.25;
    Times times;
    if (!watch(display, damageEvent, child, quiet, times))
        fail("the program ended before it mapped and painted a window");
    std::printf("startup_ms %.3f\n", (times.mapped - start) * 1e3);
    std::printf("painted_ms %.3f\n", (times.painted - start) * 1e3);
    std::printf("icon_at_map_pixels %ld\n", times.iconPixels);

    if (hold > 0) {
        sleepFor(hold);
        std::printf("peak_rss_kib %ld\n", peakResidentKiB(child));
        std::printf("font_files %ld\n", fontFiles(child));
    }
    if (idle > 0) {
        clockid_t cpu{};
        if (clock_getcpuclockid(child, &cpu) != 0) fail("cannot read the program's CPU clock");
        const double before = seconds(cpu);
        sleepFor(idle);
        std::printf("cpu_ms %.3f\n", (seconds(cpu) - before) * 1e3);
    }
    std::fflush(stdout);

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    XCloseDisplay(display);
    return 0;
}
