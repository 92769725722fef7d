// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keys: each one presses the control whose handler it runs, and
// only while that control is enabled.

#include "playlists/form2.h"
#include "support/modal.h"
#include "support/player.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

// Sends key events to a real window over a scripted device and reads the effect from the device's
// log, the button's clicked signal, the recorded messages or the menu's state. The data slots give
// the key, the focused control and the expected outcome. Each test brings the window into its
// starting state, moves the focus with focusAndWait and only then calls pressKey, since the same
// key can act differently on another control. Logs are cleared and spies created after that setup,
// so that they hold the key's work alone.
class TestKeyCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transportKeys_data();
    void transportKeys();
    void songKeys_data();
    void songKeys();
    void ctrlNOpensAddPlaylist();
    void menuKeys_data();
    void menuKeys();
    void menuKeysPopUpTheFileMenu_data();
    void menuKeysPopUpTheFileMenu();
    void tabFollowsTheWindow();
    void spaceAfterStopStartsNothing();
};

namespace {

// The control is looked up by object name and must be enabled, or it cannot take the focus and the
// wait fails. A failed check returns from this helper only; the calling test goes on with the
// failure recorded.
void focusAndWait(WindowPlayer &p, const QString &focus)
{
    p.form.activateWindow();
    // An inactive window has no focus widget in QApplication's eyes, so the window must be active
    // before the focus is set and compared.
    QVERIFY(QTest::qWaitForWindowActive(&p.form));
    auto *widget = p.form.findChild<QWidget *>(focus);
    QVERIFY(widget);
    widget->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), widget);
}

// A key press and release at the focused control, shortcuts included; the
// media keys carry no text.
void pressKey(int key, int modifiers = 0)
{
    // Read once, so that the release goes to the same widget even when the press moves the focus
    // or disables the control.
    QWidget *focused = QApplication::focusWidget();
    // Space gets the text a keyboard would send with it; other keys, Ctrl combinations included,
    // are sent without text.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QTest::sendKeyEvent(QTest::Press, focused, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    QTest::sendKeyEvent(QTest::Release, focused, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
}

} // namespace

void TestKeyCommands::transportKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("startRow"); // 0: row 2 is only clicked
    QTest::addColumn<QString>("switchedOff");
    QTest::addColumn<QStringList>("sent");

    const QStringList stop { QStringLiteral("stop") };
    const QStringList pause { QStringLiteral("pause") };
    // The same key gives three results below: pause from the song list, nothing with Pause off or
    // no song playing, and stop when the Stop button itself has the focus.
    QTest::newRow("Space pauses") << int(Qt::Key_Space) << "ListView1" << 1 << "" << pause;
    QTest::newRow("Space, Pause off")
        << int(Qt::Key_Space) << "ListView1" << 1 << "CmdPause" << QStringList();
    QTest::newRow("Space with nothing playing")
        << int(Qt::Key_Space) << "ListView1" << 0 << "" << QStringList();
    QTest::newRow("Space on a button presses it") << int(Qt::Key_Space) << "CmdStop" << 1 << "" << stop;
    QTest::newRow("play key plays a clicked row")
        << int(Qt::Key_MediaPlay) << "ListView1" << 0 << "" << Player::songStart(2);
    QTest::newRow("play key, Play off")
        << int(Qt::Key_MediaPlay) << "ListView1" << 0 << "CmdPlay" << QStringList();
    // The play key works as a toggle: while a song plays it sends the same "pause" as the pause
    // key, and the song is not started again.
    QTest::newRow("play key pauses a playing song") << int(Qt::Key_MediaPlay) << "File1" << 1 << "" << pause;
    QTest::newRow("pause key") << int(Qt::Key_MediaPause) << "StStatus" << 1 << "" << pause;
    QTest::newRow("stop key") << int(Qt::Key_MediaStop) << "ListView1" << 1 << "" << stop;
    QTest::newRow("stop key, Stop off")
        << int(Qt::Key_MediaStop) << "ListView1" << 1 << "CmdStop" << QStringList();
    // From row 3, the last one, Next stops the song and starts row 1. Previous from row 1 goes the
    // other way, to row 3.
    QTest::newRow("next key wraps") << int(Qt::Key_MediaNext) << "ListView1" << 3 << ""
                                    << stop + Player::songStart(1);
    QTest::newRow("next key, Next off")
        << int(Qt::Key_MediaNext) << "ListView1" << 3 << "CmdNext" << QStringList();
    QTest::newRow("previous key wraps")
        << int(Qt::Key_MediaPrevious) << "CmdAdd" << 1 << "" << stop + Player::songStart(3);
}

void TestKeyCommands::transportKeys()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(int, startRow);
    QFETCH(QString, switchedOff);
    QFETCH(QStringList, sent);

    WindowPlayer p;
    p.startOrChoose(startRow);
    QVERIFY(p.switchOff(switchedOff));
    p.c.CmdAdd->setEnabled(true); // so that it can hold the focus
    focusAndWait(p, focus);
    // Starting a song has already written to the log; without this the comparison would see those
    // commands too.
    p.device.log.clear();

    pressKey(key);
    // The whole log is compared, so a command too many fails as surely as a missing one.
    QCOMPARE(p.device.log, sent);
}

void TestKeyCommands::songKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    // A row with a message expects one click and one message; a row without expects neither, so
    // the same column also says whether the key may act.
    QTest::addColumn<QString>("message"); // what the button's handler says here, if it runs

    const QString noPlaylist = QStringLiteral("No Playlist selected.Please select a playlist.");
    const QString noSong = QStringLiteral("Please select a song to remove.");
    QTest::newRow("Insert") << int(Qt::Key_Insert) << 0 << "ListView1"
                            << "CmdAdd" << true << noPlaylist;
    QTest::newRow("Insert, Add Song off") << int(Qt::Key_Insert) << 0 << "ListView1"
                                          << "CmdAdd" << false << "";
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << "File1"
                            << "CmdAdd" << true << noPlaylist;
    QTest::newRow("Delete in the song list") << int(Qt::Key_Delete) << 0 << "ListView1"
                                             << "CmdDel" << true << noSong;
    QTest::newRow("Delete, Delete Song off") << int(Qt::Key_Delete) << 0 << "ListView1"
                                             << "CmdDel" << false << "";
    // The button is enabled here, yet Delete must not press it: the key belongs to the song list
    // and counts only while that has the focus.
    QTest::newRow("Delete elsewhere") << int(Qt::Key_Delete) << 0 << "File1"
                                      << "CmdDel" << true << "";
}

void TestKeyCommands::songKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    QFETCH(QString, message);

    WindowPlayer p;
    auto *pressed = p.form.findChild<QPushButton *>(button);
    pressed->setEnabled(enabled);
    focusAndWait(p, focus);
    QSignalSpy clicked(pressed, &QPushButton::clicked);

    pressKey(key, modifiers);
    // The click shows that the key went through the button, the message that the button's handler
    // ran. Both are counted, so a key handled twice fails.
    QCOMPARE(clicked.size(), message.isEmpty() ? 0 : 1);
    QCOMPARE(p.messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(p.messages.first().text, message);
}

void TestKeyCommands::ctrlNOpensAddPlaylist()
{
    WindowPlayer p;
    focusAndWait(p, QStringLiteral("ListView1"));
    bool opened = false;
    // Registered before the key is sent, because the dialog opens while the key press is still
    // being handled.
    whenModalOpens<Form2>([&](Form2 &) { opened = true; });
    pressKey(Qt::Key_N, Qt::ControlModifier);
    QVERIFY(opened);
}

void TestKeyCommands::menuKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("shown"); // the key the menu shows beside it, if any
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Q is Exit") << int(Qt::Key_Q) << ctrl << "Exit"
                                    << "Ctrl+Q";
    // An action can hold several shortcuts, and shortcut() gives the first. Ctrl+W therefore
    // triggers Exit while the menu still shows Ctrl+Q.
    QTest::newRow("Ctrl+W is Exit") << int(Qt::Key_W) << ctrl << "Exit"
                                    << "Ctrl+Q";
    QTest::newRow("Ctrl+Shift+Del is Delete Playlist")
        << int(Qt::Key_Delete) << (ctrl | int(Qt::ShiftModifier)) << "DelPls"
        << "Ctrl+Shift+Del";
    QTest::newRow("Ctrl+N is Add Playlist") << int(Qt::Key_N) << ctrl << "AddPls"
                                            << "Ctrl+N";
}

void TestKeyCommands::menuKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, item);
    QFETCH(QString, shown);
    WindowPlayer p;
    auto *action = p.form.findChild<QAction *>(item);
    QVERIFY(action);
    // PortableText spells the keys the same way on every platform and in every language, so the
    // expected strings can be fixed.
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shown);
    focusAndWait(p, QStringLiteral("ListView1"));
    QSignalSpy triggered(action, &QAction::triggered);
    whenModalOpens<QDialog>([](QDialog &dialog) { dialog.reject(); }); // Add Playlist's name box
    pressKey(key, modifiers);
    QTRY_COMPARE(triggered.size(), 1);
    if (item == u"Exit")
        QVERIFY(!p.form.isVisible());
    else
        QVERIFY(p.form.isVisible());
}

void TestKeyCommands::menuKeysPopUpTheFileMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("Menu") << int(Qt::Key_Menu) << 0;
}

void TestKeyCommands::menuKeysPopUpTheFileMenu()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    WindowPlayer p;
    focusAndWait(p, QStringLiteral("File1"));
    pressKey(key, modifiers);
    QTRY_VERIFY(p.c.File->isVisible());
    // The menu is a window of its own with screen coordinates, so the list's rectangle is mapped
    // to the screen before the two are compared.
    const QRect list(p.c.File1->mapToGlobal(QPoint(0, 0)), p.c.File1->size());
    // At the focused control (moved in where the screen edge is near).
    QVERIFY(list.intersects(p.c.File->geometry()));
    // An open popup takes the keyboard and mouse input, so it is closed before the window goes
    // away.
    p.c.File->close();
}

void TestKeyCommands::tabFollowsTheWindow()
{
    WindowPlayer p;
    // Tab passes over disabled buttons, so all seven are switched on to make the full order
    // visible.
    for (QPushButton *button :
        { p.c.CmdAdd, p.c.CmdDel, p.c.CmdPlay, p.c.CmdStop, p.c.CmdPause, p.c.CmdPrev, p.c.CmdNext })
        button->setEnabled(true);
    focusAndWait(p, QStringLiteral("CmdAdd"));
    QStringList visited { QApplication::focusWidget()->objectName() };
    // There are 11 stops, so 11 presses give 12 names, and the last must be CmdAdd again: the
    // chain closes on itself.
    for (int i = 0; i < 11; ++i) {
        pressKey(Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited,
        QStringList({ "CmdAdd", "CmdDel", "CmdPlay", "CmdStop", "CmdPause", "CmdPrev", "CmdNext", "StStatus",
            "ListView1", "CmdHide", "File1", "CmdAdd" }));
}

void TestKeyCommands::spaceAfterStopStartsNothing()
{
    WindowPlayer p;
    p.startSong(2);
    focusAndWait(p, QStringLiteral("CmdStop"));
    p.device.log.clear();
    pressKey(Qt::Key_Space);
    QCOMPARE(p.device.log, QStringList { QStringLiteral("stop") });
    p.status(MediaDevice::Mode::Stopped); // Stop and Pause are switched off
    // Disabling the focused button makes the focus move on. It must land on the song list: on an
    // enabled button such as Play, the next Space would press it.
    QCOMPARE(QApplication::focusWidget(), p.c.ListView1);
    pressKey(Qt::Key_Space);
    // Still the one "stop" from the first Space; the second has sent nothing.
    QCOMPARE(p.device.log, QStringList { QStringLiteral("stop") });
}

QTEST_MAIN(TestKeyCommands)
#include "tst_keycommands.moc"
