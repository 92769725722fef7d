// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/covercache.h"
#include "engine/tags/coverimage.h"
#include "engine/tags/readsongtags.h"
#include "enginefixtures.h"
#include "tagfixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace EngineFixtures;
using namespace TagFixtures;

namespace {

// The permission bits of `path` itself (not of what a link names); -1 when absent.
int modeOf(const QString &path)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sha1Name(const QByteArray &bytes, const char *suffix)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())
        + QLatin1String(suffix);
}

void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified = {})
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush());
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

// Where embedded covers are kept, and where a song's cover is found.
class TestCoverCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsEachCoverOnce();
    void keepsOnlyJpegAndPng();
    void oldCoversGoBeyondTheCap();
    void coverBesideTheSong();
    void neverOpensWhatIsNoFile();
};

void TestCoverCache::keepsEachCoverOnce()
{
    QTemporaryDir home;
    CoverCache cache(home.path());
    const QString folder = home.filePath(QStringLiteral("orvatune/covers"));
    QCOMPARE(cache.folder(), folder);
    const QByteArray picture = jpeg(2000);
    const QString kept = cache.store(picture);
    QCOMPARE(kept, folder + u'/' + sha1Name(picture, ".jpg"));
    QCOMPARE(contentOf(kept), picture);
    QCOMPARE(modeOf(kept), 0600);
    QCOMPARE(modeOf(folder), 0700);

    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(cache.store(picture), kept);
    // Not written anew, but marked as used.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QVERIFY(QFileInfo(kept).lastModified() > past.addDays(1));
}

void TestCoverCache::keepsOnlyJpegAndPng()
{
    QTemporaryDir home;
    CoverCache cache(home.path());
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(100, 'p');
    QVERIFY(cache.store(png).endsWith(u".png"));
    QCOMPARE(cache.store(QByteArray("GIF89a") + QByteArray(100, 'g')), QString());
    QCOMPARE(cache.store(QByteArray()), QString());
    QCOMPARE(cache.store(jpeg(int(MaxCoverBytes) + 1)), QString());
}

void TestCoverCache::oldCoversGoBeyondTheCap()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("orvatune/covers"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QDateTime now = QDateTime::currentDateTime();
    QStringList old;
    for (int i = 0; i < CoverCache::MaxCovers; ++i) {
        old.append(sha1Name(QByteArray::number(i), i % 2 ? ".jpg" : ".png"));
        writeFile(folder + u'/' + old.last(), "x", now.addSecs(-1000 + i));
    }
    CoverCache cache(home.path());
    const QString kept = cache.store(jpeg(100));
    QVERIFY(QFile::exists(kept));
    const QStringList left = QDir(folder).entryList(QDir::Files);
    QCOMPARE(left.size(), CoverCache::MaxCovers);
    QVERIFY(!left.contains(old[0]));
    QVERIFY(left.contains(old[1]));
}

void TestCoverCache::coverBesideTheSong()
{
    QTemporaryDir dir;
    CoverCache cache(dir.filePath(QStringLiteral("cache")));
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QVERIFY(QFile::copy(path(QStringLiteral("cbr_untagged.mp3")), song));
    QCOMPARE(readSongTags(song, cache).coverFile, QString());
    for (const QString &name : { QStringLiteral("Front.png"), QStringLiteral("Folder.jpg") })
        writeFile(dir.filePath(name), {});
    // folder.jpg before front.png, in any letter case.
    QCOMPARE(readSongTags(song, cache).coverFile, dir.filePath(QStringLiteral("Folder.jpg")));
    // An embedded cover goes first.
    writeFile(song, id3v2(3, apic(3, jpeg(100), '\x03')) + bytes(QStringLiteral("cbr_untagged.mp3")));
    QVERIFY(readSongTags(song, cache).coverFile.startsWith(cache.folder() + u'/'));
}

void TestCoverCache::neverOpensWhatIsNoFile()
{
    QTemporaryDir dir;
    CoverCache cache(dir.filePath(QStringLiteral("cache")));
    const QString fifo = dir.filePath(QStringLiteral("fifo.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(readSongTags(fifo, cache), SongTags {});
    QCOMPARE(readSongTags(QStringLiteral("/dev/zero"), cache), SongTags {});
    QCOMPARE(readSongTags(dir.filePath(QStringLiteral("missing.mp3")), cache), SongTags {});
}

QTEST_GUILESS_MAIN(TestCoverCache)
#include "tst_covercache.moc"
