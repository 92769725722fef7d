// SPDX-License-Identifier: GPL-3.0-or-later
// A song's decode thread takes a play as soon as it has said that the song is
// open. In the confined decoder process the window's process answers that word
// with a play at once, over the socket, and the answer can come before the
// song's thread has gone on from saying it: the play must not be lost then (a
// song that never sounds, with no word of why).
#include "engine/link/feedmemory.h"
#include "engine/link/feedwriter.h"
#include "engine/songs/decodesession.h"
#include "engine/songs/songreports.h"
#include "engine/sources/filesource.h"
#include "enginefixtures.h"

#include <QTest>
#include <atomic>
#include <thread>

using namespace EngineFixtures;

namespace {

constexpr int Patience = 10000;

// Reports that ask for a play from within the word that the song is open, on
// the song's own thread: the earliest a play can come.
class PlayAtOnce : public SongReports
{
public:
    std::shared_ptr<DecodeSession> session;
    std::atomic<int> taken { -1 };
    std::atomic<bool> sounded { false };

    void opened(const SongSession::Medium &medium) override
    {
        auto memory = FeedMemory::create(medium.sampleRate, medium.channels, 8192);
        auto feed = std::make_shared<FeedWriter>(memory, [this] { sounded = true; });
        taken = session->fill(feed, 1, 0, false) ? 1 : 0;
    }
    void failed(const QString &) override { }
    void playFailed(quint64, const QString &) override { }
    void tagsRead(const SongTags &, const QByteArray &) override { }
};

} // namespace

class TestDecodeSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aPlayAskedForAsTheSongOpensIsTaken_data();
    void aPlayAskedForAsTheSongOpensIsTaken();
};

void TestDecodeSession::aPlayAskedForAsTheSongOpensIsTaken_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("wav") << QStringLiteral("pcm16.wav");
    QTest::newRow("mp3") << QStringLiteral("id3_tagged.mp3");
}

void TestDecodeSession::aPlayAskedForAsTheSongOpensIsTaken()
{
    QFETCH(QString, file);
    auto owned = std::make_unique<PlayAtOnce>();
    PlayAtOnce *reports = owned.get();
    auto session = std::make_shared<DecodeSession>(1, path(file), 8, std::move(owned),
        [](const QString &name, QString *error) -> std::unique_ptr<ByteSource> {
            return FileSource::open(name, error);
        });
    reports->session = session;
    std::thread thread([session] { session->run(); });
    QTRY_VERIFY_WITH_TIMEOUT(reports->taken.load() >= 0, Patience);
    const bool taken = reports->taken.load() == 1;
    if (taken)
        QTRY_VERIFY_WITH_TIMEOUT(reports->sounded.load(), Patience);
    session->cancel();
    thread.join();
    reports->session.reset();
    QVERIFY2(taken, "the play asked for as the song opened was dropped");
}

QTEST_GUILESS_MAIN(TestDecodeSession)
#include "tst_decodesession.moc"
