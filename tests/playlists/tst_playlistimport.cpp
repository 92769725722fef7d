// SPDX-License-Identifier: GPL-3.0-or-later
// Dropped M3U, M3U8 and PLS lists made into playlists, without a widget: which
// dropped files are lists, what becomes of each (the messages that tell it:
// tst_drops), and a list that is a FIFO never waited on.
#include "playlists/droppedfiles.h"
#include "playlists/playlistimport.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using Fate = PlaylistImport::List::Fate;
Q_DECLARE_METATYPE(Fate)

namespace {

const QByteArray wavBytes = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(28, '\0');

} // namespace

class TestPlaylistImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsAreToldByTheirNames();
    void eachListMakesItsPlaylist_data();
    void eachListMakesItsPlaylist();
    void aFifoListIsNotWaitedOn();
};

void TestPlaylistImport::listsAreToldByTheirNames()
{
    const QList<QUrl> dropped { QUrl::fromLocalFile(QStringLiteral("/m/Road Trip.m3u")),
        QUrl::fromLocalFile(QStringLiteral("/m/notes.txt")), QUrl(QStringLiteral("http://example.com/a.m3u")),
        QUrl(QStringLiteral("file://server/share/b.pls")), QUrl(QStringLiteral("file://localhost/m/mix.PLS")),
        QUrl::fromLocalFile(QStringLiteral("/m/x.y.M3U8")) };
    QStringList seen;
    for (const PlaylistImport::List &list : PlaylistImport::listsOf(dropped)) {
        QCOMPARE(list.fate, Fate::Saved);
        seen << list.file + u'>' + list.name;
    }
    QCOMPARE(seen, (QStringList { "/m/Road Trip.m3u>Road Trip", "/m/mix.PLS>mix", "/m/x.y.M3U8>x.y" }));
}

void TestPlaylistImport::eachListMakesItsPlaylist_data()
{
    QTest::addColumn<QByteArray>("list"); // the bytes of lists/x.m3u; "<fifo>" for a FIFO
    QTest::addColumn<QString>("folder"); // "<missing>" when the Playlist folder is not there
    QTest::addColumn<QByteArray>("before"); // of Playlist/x.mku; "<missing>" when there is none
    QTest::addColumn<Fate>("fate");
    QTest::addColumn<QString>("why"); // a part of it
    QTest::addColumn<int>("passedOver");
    QTest::addColumn<QByteArray>("after"); // Playlist/x.mku afterwards, <root> for the folder of lists/

    const QByteArray missing("<missing>");
    QTest::newRow("saved, an entry passed over")
        << QByteArray("#EXTINF:1,A\na.wav\nmissing.wav\n") << "" << missing << Fate::Saved << "" << 1
        << mkuEntry(QStringLiteral("A"), QStringLiteral("<root>/a.wav"));
    QTest::newRow("not read") << QByteArray("<fifo>") << "" << missing << Fate::NotRead
                              << "it is not a regular file" << 0 << missing;
    QTest::newRow("the name taken") << QByteArray("a.wav\n") << "" << QByteArray("mine") << Fate::Taken << ""
                                    << 0 << QByteArray("mine");
    QTest::newRow("no folder") << QByteArray("a.wav\n") << "<missing>" << missing << Fate::NotMade
                               << "is missing" << 0 << missing;
    // Made, but its songs cannot be written: it stays, empty.
    QTest::newRow("not saved") << QByteArray("#EXTINF:1," + QByteArray(40 * 1024, 't') + "\na.wav\n") << ""
                               << missing << Fate::NotSaved << "too long" << 0 << QByteArray();
}

void TestPlaylistImport::eachListMakesItsPlaylist()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, folder);
    QFETCH(QByteArray, before);
    QFETCH(Fate, fate);
    QFETCH(QString, why);
    QFETCH(int, passedOver);
    QFETCH(QByteArray, after);

    QTemporaryDir root;
    const QString lists = root.filePath(QStringLiteral("lists"));
    const QString playlists = root.filePath(QStringLiteral("Playlist"));
    QVERIFY(QDir().mkpath(lists));
    if (folder != u"<missing>")
        QVERIFY(QDir().mkpath(playlists));
    const QString playlist = playlists + QStringLiteral("/x.mku");
    if (before != "<missing>")
        QVERIFY(writeFile(playlist, before));
    QVERIFY(writeFile(lists + QStringLiteral("/a.wav"), wavBytes));
    const QString file = lists + QStringLiteral("/x.m3u");
    if (list == "<fifo>")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
        QVERIFY(writeFile(file, list));

    const QList<PlaylistImport::List> made
        = PlaylistImport::make(PlaylistImport::listsOf({ QUrl::fromLocalFile(file) }), playlists);
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first().fate, fate);
    QVERIFY2(made.first().why.contains(why), qPrintable(made.first().why));
    QCOMPARE(made.first().why.isEmpty(), why.isEmpty());
    QCOMPARE(made.first().passedOver, passedOver);
    QCOMPARE(readAll(playlist), after.replace("<root>", QFile::encodeName(lists)));
}

// A FIFO named like a playlist is never waited on: a drop of it must not hang
// the window until some other program writes to it.
void TestPlaylistImport::aFifoListIsNotWaitedOn()
{
    QTemporaryDir root;
    const QString fifo = root.filePath(QStringLiteral("stuck.m3u"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return readImportedPlaylist(fifo); });
    const bool answered = reading.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!answered) {
        // Free the reader with a writer that closes at once, so the test ends.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        ::close(writer);
    }
    QVERIFY(answered);
    const ImportedPlaylist imported = reading.get();
    QVERIFY(imported.songs.isEmpty());
    QCOMPARE(imported.refusal, QStringLiteral("it is not a regular file"));
}

QTEST_GUILESS_MAIN(TestPlaylistImport)
#include "tst_playlistimport.moc"
