// The floor that X11 itself sets on this machine: a plain Xlib window of the
// monitor's size that wakes once a second and does nothing, and paints its
// background when exposed.
#include "Design.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <cstdio>

int main()
{
    namespace design = monitor::design;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("vorlan_xlib_window: cannot open the X display named by DISPLAY\n", stderr);
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                              static_cast<unsigned>(design::pixels(design::form.width)),
                                              static_cast<unsigned>(design::pixels(design::form.height)), 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "Vorlan");
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XFlush(display);

    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        poll(&connection, 1, static_cast<int>(design::timerInterval.count()));
    }
}
