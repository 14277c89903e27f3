// The cost of one tick as the window runs it: Timer1's timeout, emitted
// directly many times, through Form1's real Qt check boxes, the binding and
// the loopback plug loaded by the real loader. Counted as the tick bench is:
// under callgrind only the loop, allocations always.
//
//   QT_QPA_PLATFORM=offscreen vorlan_bench_window_tick TICKS
//
// Prints "ticks N" and "allocations N". LD_LIBRARY_PATH names the plug.
#include "AllocationCount.h"
#include "Form1.h"
#include "Loader.h"
#include "MixedStateStyle.h"
#include "Module1.h"

#include <QApplication>
#include <QCheckBox>
#include <QMetaMethod>
#include <QTimer>

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const long ticks = argc == 2 ? std::atol(argv[1]) : 0;
    if (ticks <= 0) {
        std::fprintf(stderr, "usage: %s TICKS\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(formStyle());
    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Form1 form(port, L"COM1,1200,N,8,1", "ostrel1");
    if (!form.load()) return 1;
    form.show();
    auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer1"));
    timer->stop();  // the loop below ticks instead
    const QMetaMethod timeout = QMetaMethod::fromSignal(&QTimer::timeout);
    // TXD and RTS on: the plug's inputs then read CTS 1, DSR 0, DCD 0, RI 1.
    for (const char* name : {"Check5", "Check7"}) form.findChild<QCheckBox*>(name)->setChecked(true);
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        timeout.invoke(timer, Qt::DirectConnection);
        QApplication::processEvents();  // the repaints of the boxes that changed
    }

    const std::uint64_t before = allocations::count();
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    for (long i = 0; i < ticks; ++i) timeout.invoke(timer, Qt::DirectConnection);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    const std::uint64_t allocated = allocations::count() - before;

    if (form.failed() || form.findChild<QCheckBox*>("Check1")->checkState() != Qt::Checked ||
        form.findChild<QCheckBox*>("Check4")->checkState() != Qt::Checked) {
        std::fprintf(stderr, "the plug did not loop the outputs back\n");
        return 1;
    }
    std::printf("ticks %ld\nallocations %llu\n", ticks, static_cast<unsigned long long>(allocated));
    return 0;
}
