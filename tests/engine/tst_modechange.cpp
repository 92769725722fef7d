// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/modechange.h"

#include <QTest>

using Mode = MediaDevice::Mode;
using Command = ModeChange::Command;

// Checks ModeChange::after on its own, with no device made: a mode and a command go in, and
// whether the command is accepted, the mode it leaves and the refusal text come out. Qt Test pairs
// the two slots by name, so the one ending in _data fills the table first and the other then runs
// once for each row. The rows share nothing, so their order does not matter.
class TestModeChange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eachCommandInEachMode_data();
    void eachCommandInEachMode();
};

void TestModeChange::eachCommandInEachMode_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Mode>("after");
    QTest::addColumn<QString>("refusal");

    // Compared letter for letter with the text from ModeChange. Accepted rows give {} instead, so
    // a refusal text beside an accepted command fails too.
    const QString noFile = QStringLiteral("No file is open");
    const QString noName = QStringLiteral("No file name is set");
    // The mode after is listed apart from accepted because a refused command can still change the
    // mode: OpenNothing while Paused is refused and leaves NotOpen.
    const struct
    {
        const char *name;
        Mode mode;
        Command command;
        bool accepted;
        Mode after;
        QString refusal;
    } rows[] = {
        { "open, nothing open", Mode::NotOpen, Command::Open, true, Mode::Stopped, {} },
        { "open over a song that plays", Mode::Playing, Command::Open, true, Mode::Stopped, {} },
        { "open without a name closes what was open", Mode::Paused, Command::OpenNothing, false,
            Mode::NotOpen, noName },
        { "open without a name, nothing open", Mode::NotOpen, Command::OpenNothing, false, Mode::NotOpen,
            noName },
        { "play, nothing open", Mode::NotOpen, Command::Play, false, Mode::NotOpen, noFile },
        { "play, stopped", Mode::Stopped, Command::Play, true, Mode::Playing, {} },
        { "play, paused (from the start or a point)", Mode::Paused, Command::Play, true, Mode::Playing, {} },
        { "play again while playing", Mode::Playing, Command::Play, true, Mode::Playing, {} },
        { "pause, nothing open", Mode::NotOpen, Command::Pause, false, Mode::NotOpen, noFile },
        { "pause, stopped: nothing to pause", Mode::Stopped, Command::Pause, true, Mode::Stopped, {} },
        { "pause while playing", Mode::Playing, Command::Pause, true, Mode::Paused, {} },
        { "pause while paused resumes", Mode::Paused, Command::Pause, true, Mode::Playing, {} },
        { "stop, nothing open", Mode::NotOpen, Command::Stop, false, Mode::NotOpen, noFile },
        { "stop while playing", Mode::Playing, Command::Stop, true, Mode::Stopped, {} },
        { "stop while paused", Mode::Paused, Command::Stop, true, Mode::Stopped, {} },
        { "stop, stopped", Mode::Stopped, Command::Stop, true, Mode::Stopped, {} },
        { "close, nothing open", Mode::NotOpen, Command::Close, true, Mode::NotOpen, {} },
        { "close while playing", Mode::Playing, Command::Close, true, Mode::NotOpen, {} },
    };
    // Values go in by position, so this order must match the addColumn calls; the test then
    // fetches them by column name.
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.mode << row.command << row.accepted << row.after << row.refusal;
}

void TestModeChange::eachCommandInEachMode()
{
    QFETCH(Mode, mode);
    QFETCH(Command, command);
    QFETCH(bool, accepted);
    QFETCH(Mode, after);
    QFETCH(QString, refusal);

    const ModeChange change = ModeChange::after(mode, command);
    QCOMPARE(change.accepted, accepted);
    QCOMPARE(change.mode, after);
    QCOMPARE(change.refusal, refusal);
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestModeChange)
#include "tst_modechange.moc"
