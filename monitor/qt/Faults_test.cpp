// Everything the window may meet from a Port library, in one table: no
// library, each entry point missing in turn, input results in and out of
// range, an OPENCOM that fails. Each row ends either with the program
// running and the input boxes correct or grayed, or with exactly one message
// (one box, one line on stderr) and the window failed, which the program
// turns into exit status 1. Never a crash, a hang or a second message.
#include "Form1.h"

#include "FakePort.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Answers every message box that comes up, and counts them.
class MessageBoxes {
public:
    MessageBoxes()
    {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            texts << box->text();
            box->accept();
        });
        poll_.start();
    }
    QStringList texts;

private:
    QTimer poll_;
};

// The lines written to stderr while it lives.
class StderrLines {
public:
    StderrLines() : file_(std::tmpfile())
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrLines() { restore(); }
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;

    QStringList take()
    {
        restore();
        std::rewind(file_);
        QString text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file_) != nullptr) text += QString::fromLocal8Bit(buffer);
        return text.split('\n', Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

}  // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle("Windows"); }

    void eachFaultEndsRunningOrInOneMessage_data()
    {
        QTest::addColumn<bool>("noLibrary");
        QTest::addColumn<QString>("missing");       // an entry point the library lacks
        QTest::addColumn<int>("opencomResult");
        QTest::addColumn<int>("input");             // what CTS, DSR, DCD and RI return
        QTest::addColumn<QString>("failsAt");       // "load", "tick", "unload", or "" to keep running
        QTest::addColumn<QString>("message");       // in the one message
        QTest::addColumn<int>("shown");             // Qt::CheckState of the input boxes while running

        const QString noMessage;
        QTest::newRow("no library") << true << "" << 1 << 0 << "load"
                                    << "Cannot load the Port library (libFakePort.so): "
                                       "libFakePort.so: cannot open shared object file"
                                    << 0;
        for (const char* name : {"OPENCOM", "DTR"})
            QTest::newRow(qPrintable(QString("no %1").arg(name)))
                << false << name << 1 << 0 << "load"
                << QString("The entry point %1 is missing from the Port library (libFakePort.so)").arg(name)
                << 0;
        for (const char* name : {"CTS", "DSR", "DCD", "RI", "TXD", "RTS"})
            QTest::newRow(qPrintable(QString("no %1").arg(name)))
                << false << name << 1 << 0 << "tick"
                << QString("The entry point %1 is missing from the Port library (libFakePort.so)").arg(name)
                << 0;
        QTest::newRow("no CLOSECOM")
            << false << "CLOSECOM" << 1 << 1 << "unload"
            << "The entry point CLOSECOM is missing from the Port library (libFakePort.so)"
            << int(Qt::Checked);
        const struct {
            int input;
            Qt::CheckState shown;
        } inputs[] = {{0, Qt::Unchecked},          {1, Qt::Checked},
                      {2, Qt::PartiallyChecked},   {3, Qt::PartiallyChecked},
                      {-1, Qt::PartiallyChecked},  {32767, Qt::PartiallyChecked},
                      {-32768, Qt::PartiallyChecked}};
        for (const auto& row : inputs)
            QTest::newRow(qPrintable(QString("inputs %1").arg(row.input)))
                << false << "" << 1 << row.input << "" << noMessage << int(row.shown);
        // What a Port library reports for a port that did not open.
        QTest::newRow("OPENCOM fails") << false << "" << 0 << 2 << "" << noMessage
                                       << int(Qt::PartiallyChecked);
    }

    void eachFaultEndsRunningOrInOneMessage()
    {
        QFETCH(bool, noLibrary);
        QFETCH(QString, missing);
        QFETCH(int, opencomResult);
        QFETCH(int, input);
        QFETCH(QString, failsAt);
        QFETCH(QString, message);
        QFETCH(int, shown);

        fakeport::reset();
        fakeport::library().opencomResult = static_cast<std::int16_t>(opencomResult);
        fakeport::library().inputs.fill(static_cast<std::int16_t>(input));
        fakeport::FakeLoader loader;
        loader.loadFails = noLibrary;
        if (!missing.isEmpty()) loader.missing = {missing.toStdString()};
        portlib::Module1 port(loader);
        auto form = std::make_unique<Form1>(port, L"COM1,1200,N,8,1");
        auto* timer = form->findChild<QTimer*>("Timer1");

        MessageBoxes messages;
        StderrLines stderrLines;
        const bool loaded = form->load();
        QCOMPARE(loaded, failsAt != "load");
        if (loaded) {
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            // Ticks driven at once rather than a second apart; a failed tick
            // stops the timer, and no later tick may run.
            for (int tick = 0; tick < 3 && timer->isActive(); ++tick)
                QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
            QCOMPARE(timer->isActive(), failsAt.isEmpty() || failsAt == "unload");
            if (failsAt == "tick") {
                QVERIFY(!form->isVisible());  // the program then ends
            } else {
                for (const char* name : {"Check1", "Check2", "Check3", "Check4"})
                    QCOMPARE(int(form->findChild<QCheckBox*>(name)->checkState()), shown);
                QVERIFY(form->isVisible());
            }
            form->close();
        }
        QTest::qWait(100);  // time for any second message to come up
        const QStringList lines = stderrLines.take();

        QVERIFY(!form->isVisible());
        QCOMPARE(form->failed(), !failsAt.isEmpty());
        if (failsAt.isEmpty()) {
            QCOMPARE(messages.texts, QStringList());
            QCOMPARE(lines, QStringList());
            QCOMPARE(std::count(fakeport::library().calls.begin(), fakeport::library().calls.end(),
                                "CLOSECOM"),
                     1);
        } else {
            QCOMPARE(messages.texts.size(), 1);
            QVERIFY2(messages.texts.first().startsWith(message), qPrintable(messages.texts.first()));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(message), qPrintable(lines.first()));
        }
    }
};

QTEST_MAIN(FaultsTest)
#include "Faults_test.moc"
