// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/elapsedclock.h"
#include "shell/colourbars.h"
#include "shell/fonts.h"
#include "shell/form1.h"
#include "shell/frmabout.h"
#include "support/modal.h"
#include "support/player.h"
#include "support/scripteddevice.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <functional>

namespace {

// Divides each argument by 15 and rounds it on its own, so pixels(2640, 1680, 1260, 345) gives a
// rectangle at (176, 112) of 84 by 23, and a left of 293 (19.53) becomes 20. Callers that need
// only a position pass zero sizes and take topLeft().
QRect pixels(int left, int top, int width, int height)
{
    return QRect(qRound(left / 15.0), qRound(top / 15.0), qRound(width / 15.0), qRound(height / 15.0));
}

// Runs `whileOpen` on the About box once the About command has shown it, and
// gives back whether it came up at all.
bool withAboutBox(Form1 &form, const std::function<void(FrmAbout &)> &whileOpen)
{
    bool shown = false;
    // The hook has to be in place before the command is triggered, and it captures this function's
    // locals by reference. It must therefore run before the function returns, inside the trigger()
    // call below.
    whenModalOpens<FrmAbout>([&](FrmAbout &about) {
        shown = true;
        whileOpen(about);
    });
    form.controls().About->trigger();
    return shown;
}

} // namespace

// The slots take two routes to the dialog. Those about looks build a FrmAbout directly and read
// its named children and its rendered pixels. Those about behaviour go through withAboutBox(), so
// a real Form1 opens the box and their checks run partly while it is open and partly after the
// trigger has returned.
class TestFrmAbout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before the other slots, so the substitutions are in force before any
    // dialog measures text.
    void initTestCase() { Fonts::installSubstitutions(); }
    void laidOut();
    void creditTextFitsItsLabel();
    void lightUnderADarkPalette();
    void closes_data();
    void closes();
    void playbackGoesOnWhileOpen();
};

void TestFrmAbout::laidOut()
{
    FrmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Orvatune"));
    QCOMPARE(about.size(), QSize(266, 144));
    // Equal minimum and maximum sizes are what stop the user from resizing the dialog.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The window type is a value held in the masked bits, not a single flag. Qt::Tool contains the
    // bits of both Dialog and Popup, so only comparing the whole masked value tells it from them.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);

    // Children are looked up by object name, so renaming one in the dialog breaks these checks
    // even when nothing visible changes.
    auto *cmdOK = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    QVERIFY(cmdOK);
    QCOMPARE(cmdOK->text(), QStringLiteral("OK"));
    QCOMPARE(cmdOK->geometry(), pixels(2640, 1680, 1260, 345));
    QVERIFY(cmdOK->isDefault());

    auto *picIcon = about.findChild<QLabel *>(QStringLiteral("picIcon"));
    QVERIFY(picIcon);
    QCOMPARE(picIcon->pos(), pixels(705, 240, 0, 0).topLeft());
    // The size is divided by the pixmap's device pixel ratio, so a 64 by 64 pixmap with ratio 2
    // also passes.
    QCOMPARE(picIcon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
    QCOMPARE(picIcon->size(), QSize(32, 32));

    auto *lblTitle = about.findChild<QLabel *>(QStringLiteral("lblTitle"));
    QVERIFY(lblTitle);
    QCOMPARE(lblTitle->text(), QStringLiteral("Orvatune"));
    QCOMPARE(lblTitle->pos(), pixels(1425, 240, 0, 0).topLeft());
    // QFont::family() gives the family asked for, not the one the system resolved, so this holds
    // where the font isn't installed.
    QCOMPARE(lblTitle->font().family(), QStringLiteral("Comic Sans MS"));
    QCOMPARE(lblTitle->font().pointSizeF(), 15.75);
    QVERIFY(lblTitle->font().bold());
    QVERIFY(lblTitle->font().underline());

    auto *lblDescription = about.findChild<QLabel *>(QStringLiteral("lblDescription"));
    QVERIFY(lblDescription);
    QCOMPARE(lblDescription->geometry(), pixels(293, 960, 3405, 570));
    QCOMPARE(lblDescription->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(lblDescription->font().pointSizeF(), 9.75);
    QVERIFY(lblDescription->font().bold());
    QVERIFY(lblDescription->wordWrap());
    QVERIFY(lblDescription->text().contains(QLatin1String("the Orvatune developers")));
    QVERIFY(lblDescription->text().contains(QLatin1String("issue tracker")));

    // The etched line: grey over a white line twice as thick, across the dialog.
    struct Line
    {
        const char *name;
        QRect geometry;
        QColor colour;
    };
    // White covers rows 104 and 105 and grey only row 104, so with grey in front one row of each
    // remains visible.
    const Line lines[] = { { "Line1_0", QRect(0, 104, 265, 2), Qt::white },
        { "Line1_1", QRect(0, 104, 266, 1), QColor(128, 128, 128) },
        { "Line1_2", QRect(0, 104, 266, 1), QColor(128, 128, 128) } };
    for (const Line &line : lines) {
        auto *widget = about.findChild<QWidget *>(QLatin1String(line.name));
        QVERIFY2(widget, line.name);
        QCOMPARE(widget->geometry(), line.geometry);
        QCOMPARE(widget->palette().color(QPalette::Window), line.colour);
    }
    // Line1(2) lies in front of Line1(0), which lies in front of Line1(1).
    const QObjectList order = about.children();
    // Siblings are painted in the order of children(), so a higher index means further to the
    // front.
    const auto at
        = [&](const char *name) { return order.indexOf(about.findChild<QWidget *>(QLatin1String(name))); };
    QVERIFY(at("Line1_1") < at("Line1_0"));
    QVERIFY(at("Line1_0") < at("Line1_2"));

    // Rendered: the grey pixel row over the white one.
    about.show();
    const QImage image = about.grab().toImage();
    QCOMPARE(image.pixelColor(100, 104), QColor(128, 128, 128));
    QCOMPARE(image.pixelColor(100, 105), QColor(Qt::white));
}

void TestFrmAbout::creditTextFitsItsLabel()
{
    FrmAbout about;
    auto *label = about.findChild<QLabel *>(QStringLiteral("lblDescription"));
    const QFontMetrics metrics(label->font());
    // The text is wrapped to the label's width, but the result may grow beyond the rectangle
    // passed in. That excess is how text too long for the label shows up.
    const QRect needed
        = metrics.boundingRect(QRect(QPoint(0, 0), label->size()), Qt::TextWordWrap, label->text());
    QVERIFY2(needed.height() <= label->height(), qPrintable(QString::number(needed.height())));
    QVERIFY(needed.width() <= label->width());

    // Two sentences in one run of text: the label's width, not a line break,
    // puts each on a line of its own.
    const QString text = label->text();
    QVERIFY(!text.contains(u'\n'));
    QTextLayout layout(text, label->font());
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrapping);
    QStringList lines;
    layout.beginLayout();
    // createLine() returns an invalid line once the text is used up. A line's extent is known only
    // after its width is set, so setLineWidth() must come before textStart() and textLength() are
    // used.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        // A wrapped line keeps the space it broke at; trimming it lets the check for a closing
        // full stop work.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    QCOMPARE(lines.size(), 2);
    // Two full stops in all, one of them ending the first of two lines, place the break between
    // the sentences.
    QVERIFY2(lines.first().endsWith(u'.') && text.count(u'.') == 2, qPrintable(lines.join(u'|')));
}

void TestFrmAbout::lightUnderADarkPalette()
{
    // Kept because the palette belongs to the whole application and would otherwise carry over
    // into later tests.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    QApplication::setPalette(dark);
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    QApplication::setPalette(dark);
    FrmAbout about;
    about.show();
    const QImage image = about.grab().toImage();
    auto *cmdOK = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    const QImage button = cmdOK->grab().toImage();
    // Copied before the restore, since a live button's palette can follow the application's.
    const QPalette onButton = cmdOK->palette();
    // Restored ahead of the first check: a failing QVERIFY returns from the function at once and
    // would skip it.
    QApplication::setPalette(before);

    // The dialog's background, beside the icon and left of the credit text.
    for (const QPoint at : { QPoint(5, 5), QPoint(5, 70) })
        QVERIFY2(image.pixelColor(at).lightness() >= 200, qPrintable(image.pixelColor(at).name()));
    // And the OK button as on the light dialog: a light face, dark text.
    const QColor face = button.pixelColor(6, button.height() / 2);
    // Lightness runs from 0 to 255. The dark palette's button colour has 60, far below this limit,
    // so a face that took it over fails.
    QVERIFY2(face.lightness() >= 200, qPrintable(face.name()));
    QVERIFY(onButton.color(QPalette::Button).lightness() >= 200);
    QVERIFY(onButton.color(QPalette::ButtonText).lightness() <= 60);
}

void TestFrmAbout::closes_data()
{
    // closes() compares these values as plain strings, and whatever is not "ok", "enter" or "esc"
    // ends in about.close().
    QTest::addColumn<QString>("how");
    QTest::newRow("click on OK") << "ok";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TestFrmAbout::closes()
{
    QFETCH(QString, how);
    QTemporaryDir folder;
    // Declared before the form, which holds a pointer to it, so that it is destroyed after the
    // form.
    ScriptedDevice device;
    Form1 form(&device, folder.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QPoint aboutCentre;
    // Results are carried out in locals and checked afterwards, because a failing QVERIFY inside
    // the lambda would leave only the lambda, not the test.
    bool modal = false;
    bool closedByUser = false;
    const bool shown = withAboutBox(form, [&](FrmAbout &about) {
        modal = about.isModal();
        aboutCentre = about.frameGeometry().center();
        if (how == QLatin1String("ok"))
            QTest::mouseClick(about.findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(&about, Qt::Key_Return);
        else if (how == QLatin1String("esc"))
            QTest::keyClick(&about, Qt::Key_Escape);
        else
            about.close();
        // Read straight after the input, so it shows that this input closed the box.
        closedByUser = !about.isVisible();
    });
    QVERIFY(shown);
    QVERIFY(closedByUser);
    QVERIFY(modal);
    // The distance is the sum of both axes, so the centres may differ by one pixel each way, which
    // absorbs integer rounding.
    QVERIFY2((aboutCentre - form.frameGeometry().center()).manhattanLength() <= 2,
        qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                       .arg(aboutCentre.x())
                       .arg(aboutCentre.y())
                       .arg(form.frameGeometry().center().x())
                       .arg(form.frameGeometry().center().y())));
    // Closed and gone: the next About command makes a new one.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(form.findChildren<FrmAbout *>().isEmpty());
}

void TestFrmAbout::playbackGoesOnWhileOpen()
{
    WindowPlayer p(1);
    Form1 &form = p.form;
    ScriptedDevice &device = p.device;
    const Form1::Controls &c = p.c;
    p.startSong(1);
    QVERIFY(c.Timer1->isActive());
    QVERIFY(c.Timer2->isActive());
    // Shorter periods, so that both timers tick many times while the box is open.
    c.Timer1->setInterval(2);
    c.Timer2->setInterval(5);
    const ColourBars *bars = form.findChild<ColourBars *>();
    // Copied by value as the reference for the check at the end that the bars moved.
    const QColor cellBefore = bars->colour(0);

    QSignalSpy ticks2(c.Timer2, &QTimer::timeout);
    // A second of the song heard for each tick of the clock.
    connect(c.Timer2, &QTimer::timeout, &device, [&device] { device.advance(1000); });
    QSignalSpy ticks1(c.Timer1, &QTimer::timeout);
    // The device's status event, as its own timer raises it, goes on too: it
    // switches Play off again each time while the song plays.
    QTimer statusTimer;
    statusTimer.setInterval(5);
    connect(&statusTimer, &QTimer::timeout, &device, &ScriptedDevice::fireStatus);
    statusTimer.start();
    bool statusWhileOpen = false;
    const bool shown = withAboutBox(form, [&](FrmAbout &about) {
        // Switched on by hand so that finding it off again proves a status event was handled while
        // the box was open.
        c.CmdPlay->setEnabled(true);
        // QTRY_VERIFY keeps processing events while it waits, so the timers go on firing inside
        // this callback.
        QTRY_VERIFY(ticks1.size() >= 3 && ticks2.size() >= 4 && !c.CmdPlay->isEnabled());
        // Reached only if the wait succeeded; a timeout returns from the lambda and leaves this
        // false for the check outside.
        statusWhileOpen = true;
        QVERIFY(about.isVisible());
        about.accept();
    });
    QVERIFY(shown);
    QVERIFY(statusWhileOpen);
    // At least four clock ticks have each advanced the device by 1000 ms, so asking for 3 leaves
    // one tick of slack between the device and the display.
    QVERIFY(c.LblSec->text().toInt() >= 3);
    QVERIFY(c.StStatus->value() >= 3);
    QVERIFY(bars->colour(0) != cellBefore);
    QVERIFY(c.Timer1->isActive());
    QVERIFY(c.Timer2->isActive());
}

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_MAIN(TestFrmAbout)
#include "tst_frmabout.moc"
