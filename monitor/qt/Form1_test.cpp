#include "Form1.h"
#include "SystemText.h"

#include "ConditionSteps.h"
#include "FakePort.h"
#include "MixedStateStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <clocale>
#include <string>

namespace {

int count(const std::string& call)
{
    const auto& calls = fakeport::library().calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Answers every message box that comes up while it lives, as a user
// pressing OK would, and keeps their titles and texts.
class MessageBoxes {
public:
    MessageBoxes()
    {
        // The poll belongs to this object and ends with it.
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            titles << box->windowTitle();
            texts << box->text();
            box->accept();
        });
        poll_.start();
    }
    QStringList titles;
    QStringList texts;

private:
    QTimer poll_;
};

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

private:
    fakeport::FakeLoader loader;
    std::unique_ptr<portlib::Module1> port;
    std::unique_ptr<Form1> form;

    QCheckBox* box(const char* name) { return form->findChild<QCheckBox*>(name); }
    QTimer* timer() { return form->findChild<QTimer*>("Timer1"); }

private slots:
    // As the programs do.
    void initTestCase() { QApplication::setStyle(formStyle()); }

    void init()
    {
        fakeport::reset();
        loader = fakeport::FakeLoader{};
        port = std::make_unique<portlib::Module1>(loader);
        form = std::make_unique<Form1>(*port, L"COM1,1200,N,8,1", "ostrel1");
    }

    void cleanup() { form.reset(); }

    void layoutMatchesTheDesign_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        // Twips / 15.
        QTest::newRow("Frame2") << "Frame2" << "Form1" << "Inputs" << QRect(8, 8, 297, 89);
        QTest::newRow("Check3") << "Check3" << "Frame2" << "DCD" << QRect(16, 32, 49, 33);
        QTest::newRow("Check2") << "Check2" << "Frame2" << "DSR" << QRect(88, 32, 49, 33);
        QTest::newRow("Check1") << "Check1" << "Frame2" << "CTS" << QRect(160, 32, 49, 33);
        QTest::newRow("Check4") << "Check4" << "Frame2" << "RI" << QRect(232, 32, 49, 33);
        QTest::newRow("Frame1") << "Frame1" << "Form1" << "Outputs" << QRect(8, 104, 297, 89);
        QTest::newRow("Check5") << "Check5" << "Frame1" << "TXD" << QRect(24, 32, 49, 17);
        QTest::newRow("Check6") << "Check6" << "Frame1" << "DTR" << QRect(128, 32, 89, 17);
        QTest::newRow("Check7") << "Check7" << "Frame1" << "RTS" << QRect(224, 32, 65, 17);
    }

    void layoutMatchesTheDesign()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        auto* widget = form->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), geometry);
        const QString shown = qobject_cast<QGroupBox*>(widget) != nullptr
                                  ? qobject_cast<QGroupBox*>(widget)->title()
                                  : qobject_cast<QCheckBox*>(widget)->text();
        QCOMPARE(shown, caption);
    }

    void windowCaptionSizeAndFont()
    {
        QCOMPARE(form->windowTitle(), QString("Vorlan"));
        QCOMPARE(form->size(), QSize(314, 202));
        QCOMPARE(form->pos(), QPoint(106, 100));
        QCOMPARE(form->font().family(), QString("MS Sans Serif"));
        QCOMPARE(form->font().pointSizeF(), 8.25);
        QCOMPARE(form->font().weight(), QFont::Bold);
        for (auto* child : form->findChildren<QWidget*>())
            QCOMPARE(child->font(), form->font());
    }

    void coloursShowOnScreen()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QImage image = form->grab().toImage();
        // Between the frames: the window's own grey.
        QCOMPARE(image.pixelColor(4, 100), QColor(224, 224, 224));
        // Inside each input box, below its caption: 192 grey.
        for (const char* name : {"Check1", "Check2", "Check3", "Check4"}) {
            QCheckBox* input = box(name);
            const QPoint spot = input->mapTo(form.get(), QPoint(input->width() - 2, 2));
            QCOMPARE(image.pixelColor(spot), QColor(192, 192, 192));
        }
        // The frames keep the toolkit's control colour.
        const QColor control = QApplication::palette().color(QPalette::Button);
        QCOMPARE(image.pixelColor(form->findChild<QWidget*>("Frame1")->mapTo(form.get(), QPoint(150, 80))),
                 control);
    }

    // A dark theme's light text would not read on the designed greys, at
    // start or when the theme changes while the window is up.
    void aDarkThemeTakesTheThemesColoursThroughoutAndTheLightOneTheDesignedOnes()
    {
        const QPalette light = QApplication::palette();
        QPalette dark(QColor(53, 53, 53));  // a button colour, the rest derived from it
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
        const auto checkDark = [&] {
            const QImage image = form->grab().toImage();
            QCOMPARE(image.pixelColor(4, 100), QColor(40, 40, 40));
            for (const char* name : {"Check1", "Check2", "Check3", "Check4"}) {
                QCheckBox* input = box(name);
                QCOMPARE(input->palette().color(QPalette::WindowText), QColor(240, 240, 240));
                const QPoint spot = input->mapTo(form.get(), QPoint(input->width() - 2, 2));
                QCOMPARE(image.pixelColor(spot), dark.color(QPalette::Button));  // the frame's, through the box
            }
        };
        const auto checkLight = [&] {
            const QImage image = form->grab().toImage();
            QCOMPARE(image.pixelColor(4, 100), QColor(224, 224, 224));
            QCheckBox* input = box("Check1");
            QCOMPARE(image.pixelColor(input->mapTo(form.get(), QPoint(input->width() - 2, 2))),
                     QColor(192, 192, 192));
        };

        QApplication::setPalette(dark);
        form = std::make_unique<Form1>(*port, L"COM1,1200,N,8,1", "ostrel1");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        checkDark();
        // The change reaches the window through the event loop.
        QApplication::setPalette(light);
        QCoreApplication::processEvents();
        checkLight();
        QApplication::setPalette(dark);
        QCoreApplication::processEvents();
        checkDark();
        QApplication::setPalette(light);
    }

    void descriptionsTellWhatEachBoxDoesAndNamesStayTheCaptions()
    {
        for (const char* name : {"Check1", "Check2", "Check3", "Check4"}) {
            QCOMPARE(box(name)->accessibleName(), QString());  // Qt then names it by its caption
            QVERIFY2(box(name)->accessibleDescription().startsWith("Shows the " + box(name)->text() + " line"),
                     name);
        }
        for (const char* name : {"Check5", "Check6", "Check7"})
            QCOMPARE(box(name)->accessibleDescription(),
                     "Checked turns the " + box(name)->text() + " line on, unchecked turns it off.");
    }

    void aScreenReaderSeesAGrayedBoxPartiallyCheckedOnlyAndTheWindowAsAFrame()
    {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QString("Vorlan"));
        QAccessibleInterface* cts = QAccessible::queryAccessibleInterface(box("Check1"));
        QCOMPARE(cts->role(), QAccessible::CheckBox);
        QCOMPARE(cts->text(QAccessible::Name), QString("CTS"));
        QCOMPARE(cts->text(QAccessible::Description), box("Check1")->accessibleDescription());
        const struct {
            monitor::CheckState shown;
            bool checked, mixed;
        } cases[] = {
            {monitor::CheckState::Grayed, false, true},
            {monitor::CheckState::Checked, true, false},
            {monitor::CheckState::Grayed, false, true},
            {monitor::CheckState::Unchecked, false, false},
        };
        for (const auto& c : cases) {
            form->setCheckState(monitor::Line::Cts, c.shown);
            QVERIFY(cts->state().checkable);
            QCOMPARE(cts->state().checked, c.checked);
            QCOMPARE(cts->state().checkStateMixed, c.mixed);
        }
    }

    void anInputsChangeAwayFromTheFocusIsAnnouncedAndTheFocusedBoxsIsNot()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto* announcer = form->findChild<QWidget*>("Announcer");
        QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(announcer);
        QCOMPARE(notification->role(), QAccessible::Notification);
        QCOMPARE(announcer->focusPolicy(), Qt::NoFocus);
        form->setCheckState(monitor::Line::Dsr, monitor::CheckState::Grayed);
        QCOMPARE(notification->text(QAccessible::Name), QString("DSR unknown"));
        QVERIFY(announcer->isVisible());
        box("Check1")->setFocus();
        form->setCheckState(monitor::Line::Cts, monitor::CheckState::Checked);  // the box tells of it itself
        form->setCheckState(monitor::Line::Dtr, monitor::CheckState::Checked);  // an output
        QCOMPARE(notification->text(QAccessible::Name), QString("DSR unknown"));
        form->setCheckState(monitor::Line::Ri, monitor::CheckState::Checked);
        QCOMPARE(notification->text(QAccessible::Name), QString("RI on"));
    }

    void tabOrderRunsThroughTheOutputsThenTheInputsRightToLeft()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), box("Check5"));
        QStringList order{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({"Check5", "Check6", "Check7", "Check4", "Check1", "Check2",
                                     "Check3", "Check5"}));
        for (auto* frame : form->findChildren<QGroupBox*>()) QCOMPARE(frame->focusPolicy(), Qt::NoFocus);
    }

    void loadOpensThePortAndStartsTheTimerWithAllBoxesUnchecked()
    {
        fakeport::library().inputs = {1, 1, 1, 1};
        QVERIFY(form->load());
        QCOMPARE(fakeport::library().calls,
                 (std::vector<std::string>{"OPENCOM COM1,1200,N,8,1", "DTR 1"}));
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), 1000);
        QCOMPARE(timer()->timerType(), Qt::PreciseTimer);
        for (auto* check : form->findChildren<QCheckBox*>()) QCOMPARE(check->checkState(), Qt::Unchecked);
    }

    void ticksShowTheInputsAndOverwriteAClickOnAnInputBox()
    {
        fakeport::library().inputs = {0, 1, 2, -1};
        QVERIFY(form->load());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(box("Check1"), Qt::LeftButton);
        QCOMPARE(box("Check1")->checkState(), Qt::Checked);
        QTest::mouseClick(box("Check5"), Qt::LeftButton);

        QSignalSpy ticks(timer(), &QTimer::timeout);
        QVERIFY(ticks.wait(1500));
        QCOMPARE(box("Check1")->checkState(), Qt::Unchecked);
        QCOMPARE(box("Check2")->checkState(), Qt::Checked);
        QCOMPARE(box("Check3")->checkState(), Qt::PartiallyChecked);
        QCOMPARE(box("Check4")->checkState(), Qt::PartiallyChecked);
        QCOMPARE(count("TXD 1"), 1);
        QCOMPARE(count("DTR 0"), 1);

        // A click on a grayed box checks it, as on any other box.
        QTest::mouseClick(box("Check3"), Qt::LeftButton);
        QCOMPARE(box("Check3")->checkState(), Qt::Checked);
    }

    // The port's condition at each step is the tooltip of the input boxes
    // and of the Inputs frame, and is in the description of each box that
    // shows grayed, from the tick that brings it on.
    void theConditionIsEachInputsTooltipAndInTheDescriptionOfTheGrayedOnes()
    {
        fakeport::library().status = monitor::conditions::steps[0].condition;
        QVERIFY(form->load());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QSignalSpy ticks(timer(), &QTimer::timeout);
        for (const auto& step : monitor::conditions::steps) {
            fakeport::library().inputs = step.inputs;
            fakeport::library().status = step.condition;
            QVERIFY2(ticks.wait(1500), step.name);
            const QString tip = QString::fromUtf8(step.condition);
            QCOMPARE(form->findChild<QWidget*>("Frame2")->toolTip(), tip);
            for (std::size_t i = 0; i < monitor::conditions::inputs.size(); ++i) {
                QCheckBox* input = box(monitor::design::boxOf(monitor::conditions::inputs.at(i)).name.data());
                QCOMPARE(input->toolTip(), tip);
                QCOMPARE(input->accessibleDescription(),
                         QString::fromStdString(monitor::conditions::expectedDescription(step, i)));
            }
            // As a user's pointer resting on a box brings it up.
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            QCheckBox* cts = box("Check1");
            QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), cts->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(cts, &help);
            QCOMPARE(QToolTip::isVisible(), !tip.isEmpty());
            if (!tip.isEmpty()) QCOMPARE(QToolTip::text(), tip);
        }
        for (const char* output : {"Check5", "Check6", "Check7"}) QCOMPARE(box(output)->toolTip(), QString());
    }

    // A click that checks a grayed box takes the condition out of its
    // description, until the next tick grays it again.
    void theDescriptionFollowsWhatTheBoxShowsWhateverChangedIt()
    {
        fakeport::library().status = "COM1 (/dev/ttyS0): no such device";
        fakeport::library().inputs = {2, 2, 2, 2};
        QVERIFY(form->load());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QSignalSpy ticks(timer(), &QTimer::timeout);
        QVERIFY(ticks.wait(1500));
        const QString shows = "Shows the CTS line, refreshed every second. Grayed while the line is unknown.";
        QCOMPARE(box("Check1")->accessibleDescription(), shows + " COM1 (/dev/ttyS0): no such device");
        QTest::mouseClick(box("Check1"), Qt::LeftButton);
        QCOMPARE(box("Check1")->accessibleDescription(), shows);
        QVERIFY(ticks.wait(1500));
        QCOMPARE(box("Check1")->accessibleDescription(), shows + " COM1 (/dev/ttyS0): no such device");
    }

    // A library without STATUS tells no condition: no tooltip, the design's
    // descriptions, grayed or not.
    void aLibraryWithoutStatusShowsNoConditionAnywhere()
    {
        fakeport::library().inputs = {2, 2, 2, 2};
        QVERIFY(form->load());
        QSignalSpy ticks(timer(), &QTimer::timeout);
        QVERIFY(ticks.wait(1500));
        QCOMPARE(box("Check1")->checkState(), Qt::PartiallyChecked);
        for (auto* widget : form->findChildren<QWidget*>()) QCOMPARE(widget->toolTip(), QString());
        for (const monitor::design::Control& control : monitor::design::controls)
            QCOMPARE(form->findChild<QWidget*>(control.name.data())->accessibleDescription(),
                     QString::fromUtf8(control.description.data(), static_cast<qsizetype>(control.description.size())));
        QCOMPARE(count("STATUS"), 0);
    }

    void closingClosesThePortOnceAndIsNeverRefused()
    {
        QVERIFY(form->load());
        form->show();
        QVERIFY(form->close());
        QCOMPARE(count("CLOSECOM"), 1);
        QVERIFY(!timer()->isActive());
    }

    void anErrorInATickStopsTheTimerAndIsShownOnce()
    {
        loader.missing = {"RI"};
        QVERIFY(form->load());
        form->show();
        MessageBoxes messages;
        QSignalSpy ticks(timer(), &QTimer::timeout);
        QVERIFY(ticks.wait(1500));
        QTRY_VERIFY(form->failed());
        QTRY_VERIFY(!form->isVisible());
        QTest::qWait(100);  // time for any second message to come up
        QCOMPARE(messages.titles, QStringList{"Vorlan"});
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts.first().contains("entry point RI "), qPrintable(messages.texts.first()));
        QVERIFY(!timer()->isActive());
        QVERIFY(form->close());
        QCOMPARE(count("CLOSECOM"), 0);
        QCOMPARE(ticks.count(), 1);
    }

    void anErrorAtLoadIsShownAndLoadFails()
    {
        loader.loadFails = true;
        MessageBoxes messages;
        QVERIFY(!form->load());
        QVERIFY(form->failed());
        QTest::qWait(100);
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts.first().contains("Cannot load the Port library (libFakePort.so)"),
                 qPrintable(messages.texts.first()));
        QVERIFY(!timer()->isActive());
    }

    void systemTextIsDecodedAsTheLocaleWroteIt()
    {
        // The build makes this locale for the test (LOCPATH): the system's
        // messages then come in ISO-8859-9, where 0xFD is a dotless i.
        const std::string saved = std::setlocale(LC_CTYPE, nullptr);
        QVERIFY(std::setlocale(LC_CTYPE, "tr_TR.ISO-8859-9") != nullptr);
        const QString decoded = QString::fromStdString(portlib::fromLocaleText("Dosya bulunamad\xfd"));
        std::setlocale(LC_CTYPE, saved.c_str());
        QCOMPARE(decoded, QString::fromUtf8("Dosya bulunamad\u0131"));
        // In UTF-8, as Qt would have read it regardless.
        QVERIFY(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
        QCOMPARE(QString::fromStdString(portlib::fromLocaleText("Dosya bulunamad\xc4\xb1")),
                 QString::fromUtf8("Dosya bulunamad\u0131"));
        std::setlocale(LC_CTYPE, saved.c_str());
    }

    // A UTF-8 path in a message, where the locale cannot say it.
    void utf8ThatTheLocaleCannotSayIsShownAsUtf8AndWhatNothingReadsIsEscaped()
    {
        const std::string saved = std::setlocale(LC_CTYPE, nullptr);
        const struct {
            const char* locale;
            const char* text;
            QString shown;
            const char* onStderr;
        } cases[] = {
            {"C", "no libPort.so in /tmp/caf\xc3\xa9", QString::fromUtf8("no libPort.so in /tmp/caf\u00e9"),
             "no libPort.so in /tmp/caf\xc3\xa9"},
            {"C", "/tmp/\xff: x", QStringLiteral("/tmp/\\xff: x"), "/tmp/\\xff: x"},
            // An EUC-JP message and UTF-8 paths in it: on stderr a path's
            // 日本 is said in EUC-JP; 日本€ stays UTF-8, as EUC-JP has no €.
            {"ja_JP.EUC-JP", "\xc6\xfc\xcb\xdc: /\xe6\x97\xa5\xe6\x9c\xac/\xe6\x97\xa5\xe6\x9c\xac\xe2\x82\xac",
             QString::fromUtf8("\u65e5\u672c: /\u65e5\u672c/\u65e5\u672c\u20ac"),
             "\xc6\xfc\xcb\xdc: /\xc6\xfc\xcb\xdc/\xe6\x97\xa5\xe6\x9c\xac\xe2\x82\xac"},
            {"ja_JP.EUC-JP", "/tmp/\xff", QStringLiteral("/tmp/\\xff"), "/tmp/\\xff"},
        };
        for (const auto& c : cases) {
            QVERIFY2(std::setlocale(LC_CTYPE, c.locale) != nullptr, c.locale);
            const QString shown = QString::fromStdString(portlib::fromLocaleText(c.text));
            const std::string onStderr(portlib::forStderr(c.text).view());
            std::setlocale(LC_CTYPE, saved.c_str());
            QCOMPARE(shown, c.shown);
            QCOMPARE(QByteArray::fromStdString(onStderr), QByteArray(c.onStderr));
        }
    }

    void anErrorAtUnloadIsShownAndTheWindowStillCloses()
    {
        loader.missing = {"CLOSECOM"};
        QVERIFY(form->load());
        form->show();
        MessageBoxes messages;
        QVERIFY(form->close());
        QVERIFY(form->failed());
        QTest::qWait(100);
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY(messages.texts.first().contains("entry point CLOSECOM "));
        QVERIFY(!form->isVisible());
    }
};

QTEST_MAIN(Form1Test)
#include "Form1_test.moc"
