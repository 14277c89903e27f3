#include "Form1.h"
#include "SystemText.h"

#include "ConditionSteps.h"
#include "FakePort.h"
#include "MixedStateStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <clocale>
#include <string>

namespace {

namespace design = monitor::design;

QString qString(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

QColor colour(design::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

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

    // Where each control is, and its caption, is the window's contract
    // (WindowContract_test.cpp); in Qt a frame holds its boxes as their
    // parent widget.
    void eachControlIsAChildOfItsFrameOrOfTheWindow()
    {
        for (const design::Control& control : design::controls) {
            auto* widget = form->findChild<QWidget*>(qString(control.name));
            QVERIFY(widget != nullptr);
            QCOMPARE(widget->parentWidget()->objectName().toStdString(), std::string(control.parent));
        }
    }

    void everyWidgetHasTheDesignsFont()
    {
        QCOMPARE(form->font().family(), qString(design::font.face));
        QCOMPARE(form->font().pointSizeF(), design::font.hundredthsOfAPoint / 100.0);
        QCOMPARE(form->font().weight(), static_cast<QFont::Weight>(design::font.weight));
        for (auto* child : form->findChildren<QWidget*>())
            QCOMPARE(child->font(), form->font());
    }

    void coloursShowOnScreen()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QImage image = form->grab().toImage();
        // Between the frames: the window's own grey.
        QCOMPARE(image.pixelColor(4, 100), colour(design::formColour));
        // Inside each input box, below its caption: 192 grey.
        for (const char* name : {"Check1", "Check2", "Check3", "Check4"}) {
            QCheckBox* input = box(name);
            const QPoint spot = input->mapTo(form.get(), QPoint(input->width() - 2, 2));
            QCOMPARE(image.pixelColor(spot), colour(design::inputBoxColour));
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
            QCOMPARE(image.pixelColor(4, 100), colour(design::formColour));
            QCheckBox* input = box("Check1");
            QCOMPARE(image.pixelColor(input->mapTo(form.get(), QPoint(input->width() - 2, 2))),
                     colour(design::inputBoxColour));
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

    // What a screen reader reads of each control is the window's contract
    // (WindowContract_test.cpp); in Qt, the boxes get it from their captions
    // and the window is a frame.
    void qtNamesEachBoxByItsCaptionAndTheWindowIsAFrame()
    {
        for (const char* name : {"Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7"}) {
            QCOMPARE(box(name)->accessibleName(), QString());  // Qt then names it by its caption
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(box(name));
            QCOMPARE(read->role(), QAccessible::CheckBox);
            QVERIFY(read->state().checkable);
        }
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), qString(design::title));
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

    // What the window's contract (WindowContract_test.cpp) asks of Timer1,
    // in Qt's terms: a precise timer at the design's interval from Load
    // until closing.
    void timer1IsPreciseAtItsIntervalFromLoadUntilClosing()
    {
        QVERIFY(form->load());
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), static_cast<int>(design::timerInterval.count()));
        QCOMPARE(timer()->timerType(), Qt::PreciseTimer);
        form->show();
        QVERIFY(form->close());
        QVERIFY(!timer()->isActive());
    }

    // The condition is each input's tooltip (WindowContract_test.cpp): a
    // user's pointer resting on a box brings it up, at each step.
    void aPointerRestingOnAnInputBoxShowsTheCondition()
    {
        fakeport::library().status = monitor::conditions::steps[0].condition;
        QVERIFY(form->load());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QSignalSpy ticks(timer(), &QTimer::timeout);
        for (const auto& step : monitor::conditions::steps) {
            fakeport::library().inputs = step.inputs;
            fakeport::library().status = step.condition;
            QVERIFY2(ticks.wait(static_cast<int>((design::timerInterval * 3 / 2).count())), step.name);
            const QString tip = QString::fromUtf8(step.condition);
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            QCheckBox* cts = box("Check1");
            QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), cts->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(cts, &help);
            QCOMPARE(QToolTip::isVisible(), !tip.isEmpty());
            if (!tip.isEmpty()) QCOMPARE(QToolTip::text(), tip);
        }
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
};

QTEST_MAIN(Form1Test)
#include "Form1_test.moc"
