// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/tracklength.h"

#include <QTest>

// Tables of lengths and seconds are run through the TrackLength conversions, from milliseconds to
// clock text and slider maximum, from a number to padded digits, and from seconds to the start of
// their minute. Qt Test runs a test once per row of the `_data` method named after it, so a new
// case is a new row there. The negative length stands apart because its result has no maximum to
// put in the int column.
class TestTrackLength : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void convertToMinutes_data();
    void convertToMinutes();
    void twoDigits_data();
    void twoDigits();
    void minuteMark_data();
    void minuteMark();
    void negativeLengthGivesEmptyTextAndNoMaximum();
};

void TestTrackLength::convertToMinutes_data()
{
    QTest::addColumn<qint32>("trackL");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maximum");
    QTest::newRow("185999 rounds down") << 185999 << "03:05" << 185;
    QTest::newRow("one minute") << 60000 << "01:00" << 60;
    QTest::newRow("just under a minute") << 59999 << "00:59" << 59;
    // Below 1000 ms the whole seconds would be 0, yet text and maximum must both say 1.
    QTest::newRow("999 counts as a second") << 999 << "00:01" << 1;
    QTest::newRow("1 counts as a second") << 1 << "00:01" << 1;
    QTest::newRow("0 counts as a second") << 0 << "00:01" << 1;
    QTest::newRow("1000 is a second") << 1000 << "00:01" << 1;
    QTest::newRow("minutes past 99 take three digits") << 6000000 << "100:00" << 6000;
    // 2147483647 ms is 2147483 whole seconds, which is 35791 minutes (2147460 s) and 23 s.
    QTest::newRow("largest length") << std::numeric_limits<qint32>::max() << "35791:23" << 2147483;
}

void TestTrackLength::convertToMinutes()
{
    QFETCH(qint32, trackL);
    QFETCH(QString, text);
    QFETCH(int, maximum);
    const TrackLength::Converted converted = TrackLength::ConvertToMinutes(trackL);
    QCOMPARE(converted.text, text);
    // Compared as an optional, so a missing maximum fails as a wrong one does.
    QCOMPARE(converted.maximum, std::optional<int>(maximum));
}

void TestTrackLength::twoDigits_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("5") << 5 << "05";
    QTest::newRow("10") << 10 << "10";
    QTest::newRow("59") << 59 << "59";
    QTest::newRow("60") << 60 << "60";
    QTest::newRow("100") << 100 << "100";
}

void TestTrackLength::twoDigits()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(TrackLength::TwoDigits(number), text);
}

void TestTrackLength::minuteMark_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("mark");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("59") << 59 << 0;
    QTest::newRow("60") << 60 << 60;
    QTest::newRow("90") << 90 << 60;
    QTest::newRow("185") << 185 << 180;
    QTest::newRow("6000") << 6000 << 6000;
}

void TestTrackLength::minuteMark()
{
    QFETCH(int, seconds);
    QFETCH(int, mark);
    QCOMPARE(TrackLength::MinuteMark(seconds), mark);
}

void TestTrackLength::negativeLengthGivesEmptyTextAndNoMaximum()
{
    const TrackLength::Converted converted = TrackLength::ConvertToMinutes(-185999);
    QVERIFY(converted.text.isEmpty());
    QVERIFY(!converted.maximum.has_value());
}

// No application object is made, since these are plain calculations.
QTEST_APPLESS_MAIN(TestTrackLength)
#include "tst_tracklength.moc"
