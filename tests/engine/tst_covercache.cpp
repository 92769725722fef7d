// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/covercache.h"
#include "engine/tags/coverimage.h"
#include "engine/tags/readsongtags.h"
#include "enginefixtures.h"
#include "tagfixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace EngineFixtures;
using namespace TagFixtures;

namespace {

// The permission bits of `path` itself (not of what a link names); -1 when absent.
int modeOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask drops the file type bits, so a folder of mode 040755 gives 0755 and can be compared
    // with a plain octal number.
    return int(status.st_mode & 07777);
}

// Follows links, unlike modeOf. A file that cannot be opened gives the same empty array as an
// empty file, so a match proves something only for content that is not empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the name the tests expect for a cover: the 40 lowercase hex digits of its SHA-1, then the
// suffix. It is worked out here apart from the cache, so the two check each other.
QString sha1Name(const QByteArray &bytes, const char *suffix)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())
        + QLatin1String(suffix);
}

// A failed check here leaves only this function: the test is marked as failed, but its caller goes
// on. Without a valid time the file keeps the time of writing.
void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified = {})
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
    // Bytes still in the buffer would be written on closing and would set the modification time to
    // now, undoing the time set below.
    QVERIFY(file.flush());
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Pads with zeros to 40 hex digits: 10 with ".jpg" gives 39 zeros and then "a.jpg". That has the
// shape of a cover's name without being the hash of any content used here.
QString hexName(int number, const char *suffix)
{
    return QStringLiteral("%1").arg(number, 40, 16, QLatin1Char('0')) + QLatin1String(suffix);
}

// What a folder holds, to its depths: each path within it with its content (a
// link's: "-> target"), and its mode.
QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> found;
    // System brings in links to nowhere and special files, Hidden the dot files. Links to folders
    // found on the way are listed but not entered, as FollowSymlinks is not given.
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // The link test comes first because isDir() follows links, and a link to a folder would
        // otherwise pass for a folder.
        const QByteArray content = entry.isSymLink() ? "-> " + QFile::encodeName(entry.symLinkTarget())
            : entry.isDir()                          ? QByteArray("folder")
                                                     : contentOf(entry.filePath());
        found.insert(QDir(folder).relativeFilePath(entry.filePath()),
            content + " mode " + QByteArray::number(modeOf(entry.filePath()), 8));
    }
    return found;
}

bool symlink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

constexpr uid_t Nobody = 65534;

// Sets both owner and group, and on a link changes the link itself. It normally needs root, so
// callers look at geteuid() first.
bool chownToNobody(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0;
}

// What the code run in its scope writes to standard error.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
        : m_saved(::dup(STDERR_FILENO))
    {
        // Text buffered before the capture goes out to the old standard error, not into the file.
        std::fflush(stderr);
        m_file.open();
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Puts standard error back even when a failed check returns from the test early.
    ~StandardErrorCapture() { release(); }
    QByteArray release()
    {
        // release() may run twice, once by hand and once from the destructor. The value -1 marks
        // the descriptor as already given back, so the second call only reads the file again.
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        // Descriptor 2 was a duplicate of the file's own and shares its offset, which stands after
        // the last text written. Reading has to start from the beginning.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    int m_saved;
    QTemporaryFile m_file;
};

} // namespace

// Where embedded covers are kept, and where a song's cover is found.
class TestCoverCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsEachCoverOnce();
    void keepsOnlyJpegAndPng();
    void oldCoversGoBeyondTheCap();
    // Qt Test does not run a function ending in _data as a test. It calls it to fill the table,
    // then calls the function of the same name without the ending once for each row.
    void refusesAFolderNotItsOwn_data();
    void refusesAFolderNotItsOwn();
    void writesNoFileThroughALink();
    void removesOnlyItsOwnCovers();
    void changesNoModeOfAFolderItFound();
    void theCacheHomeMayBeALink();
    void userCacheHome_data();
    void userCacheHome();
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
    // ReadWrite opens without emptying the file, which WriteOnly would do. The file must be open
    // for its time to be set.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(cache.store(picture), kept);
    // Not written anew, but marked as used.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    // The time was set three days back, so anything later than two days ago shows that the second
    // store() renewed it.
    QVERIFY(QFileInfo(kept).lastModified() > past.addDays(1));
}

void TestCoverCache::keepsOnlyJpegAndPng()
{
    QTemporaryDir home;
    CoverCache cache(home.path());
    // Only the eight signature bytes are real and the rest is filler, so the kind has to be told
    // from the first bytes and not by decoding the picture.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(100, 'p');
    QVERIFY(cache.store(png).endsWith(u".png"));
    QCOMPARE(cache.store(QByteArray("GIF89a") + QByteArray(100, 'g')), QString());
    QCOMPARE(cache.store(QByteArray()), QString());
    // Too large a picture is refused like an unknown kind or an empty one: store() returns an
    // empty path.
    QCOMPARE(cache.store(jpeg(int(MaxCoverBytes) + 1)), QString());
}

void TestCoverCache::oldCoversGoBeyondTheCap()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("orvatune/covers"));
    QVERIFY(QDir().mkpath(folder));
    // mkpath() leaves the mode to the umask; this fixes it at 0700, the mode the cache gives its
    // own folder.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QDateTime now = QDateTime::currentDateTime();
    QStringList old;
    for (int i = 0; i < CoverCache::MaxCovers; ++i) {
        // Even numbers become .png and odd ones .jpg, so both kinds have to count toward the cap.
        old.append(sha1Name(QByteArray::number(i), i % 2 ? ".jpg" : ".png"));
        // Ages differ by one second: number 0 is 1000 seconds old, number 1 is 999. That makes it
        // certain which cover is the oldest.
        writeFile(folder + u'/' + old.last(), "x", now.addSecs(-1000 + i));
    }
    CoverCache cache(home.path());
    const QString kept = cache.store(jpeg(100));
    QVERIFY(QFile::exists(kept));
    const QStringList left = QDir(folder).entryList(QDir::Files);
    // The folder was full, so the new cover makes one too many and exactly one goes: old[0]. The
    // next oldest, old[1], must stay.
    QCOMPARE(left.size(), CoverCache::MaxCovers);
    QVERIFY(!left.contains(old[0]));
    QVERIFY(left.contains(old[1]));
}

// The user's files around it, at <home>/orvatune/covers itself or at
// <home>/orvatune: the cache does not use them, touches none of them, and says
// why in one line.
void TestCoverCache::refusesAFolderNotItsOwn_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("covers a link to a folder of the user's") << "covers link";
    QTest::newRow("orvatune a link to a folder of the user's") << "orvatune link";
    QTest::newRow("covers a link to nowhere") << "covers dangling";
    QTest::newRow("covers a file") << "covers file";
    QTest::newRow("covers a folder of another user") << "covers nobody";
    QTest::newRow("orvatune a folder of another user") << "orvatune nobody";
}

void TestCoverCache::refusesAFolderNotItsOwn()
{
    QFETCH(QString, shape);
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("cache"));
    const QString ours = home + QStringLiteral("/orvatune");
    // 300 files of the user's in pictures/covers, the older ones named as covers are.
    const QString users = dir.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(users + QStringLiteral("/covers")) && QDir().mkpath(home));
    QVERIFY(::chmod(QFile::encodeName(users + QStringLiteral("/covers")).constData(), 0755) == 0);
    const QDateTime now = QDateTime::currentDateTime();
    // Numbers 0 to 149 get names shaped like covers and the rest are photos, all about 30 days
    // old. Clearing out old covers through a link would thus find files to remove, and the
    // comparison below would show it.
    for (int i = 0; i < 300; ++i)
        writeFile(users + QStringLiteral("/covers/")
                + (i < 150 ? hexName(i, ".jpg") : QStringLiteral("photo%1.jpg").arg(i)),
            "mine " + QByteArray::number(i), now.addDays(-30).addSecs(i));
    if (shape == u"covers link") {
        QVERIFY(QDir().mkpath(ours));
        QVERIFY(symlink(users + QStringLiteral("/covers"), ours + QStringLiteral("/covers")));
    } else if (shape == u"orvatune link") {
        QVERIFY(symlink(users, ours));
    } else if (shape == u"covers dangling") {
        QVERIFY(QDir().mkpath(ours));
        QVERIFY(symlink(users + QStringLiteral("/none"), ours + QStringLiteral("/covers")));
    } else if (shape == u"covers file") {
        QVERIFY(QDir().mkpath(ours));
        writeFile(ours + QStringLiteral("/covers"), "a file");
    } else {
        // Giving a folder to another user takes root, so the last two rows are skipped for anyone
        // else.
        if (::geteuid() != 0)
            QSKIP("a folder of another user is made by root only");
        const QString folder = shape == u"covers nobody" ? ours + QStringLiteral("/covers") : ours;
        QVERIFY(QDir().mkpath(folder));
        // Its owner lets anyone write there.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        QVERIFY(chownToNobody(folder));
    }
    // Both pictures are taken before the cache exists, so that changes made by its constructor
    // show as well as those made by store().
    const QMap<QString, QByteArray> before = contentsOf(users);
    const QMap<QString, QByteArray> oursBefore = contentsOf(ours);
    // The 300 files and the covers folder that holds them.
    QCOMPARE(before.size(), 301);

    // Starts before the constructor, so a message given there is caught too.
    StandardErrorCapture standardError;
    CoverCache cache(home);
    // Three refused covers must still give one line in all, not one for each.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(cache.store(jpeg(100 + i)), QString());
    const QByteArray said = standardError.release();

    QVERIFY(!cache.isOpen());
    QCOMPARE(contentsOf(users), before);
    QCOMPARE(contentsOf(ours), oursBefore);
    QCOMPARE(said.count('\n'), 1);
    QVERIFY2(said.startsWith("orvatune: ") && said.contains(QFile::encodeName(ours)), said.constData());
}

// A cover's name made beforehand as a link to a file elsewhere: the file keeps
// what it held, and the cover takes the link's place.
void TestCoverCache::writesNoFileThroughALink()
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("cache"));
    const QString folder = home + QStringLiteral("/orvatune/covers");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray picture = jpeg(1000);
    const QString elsewhere = dir.filePath(QStringLiteral("letter.txt"));
    const QString sameSize = dir.filePath(QStringLiteral("same-size.txt"));
    writeFile(elsewhere, "a letter of the user's");
    // As large as the cover and three days old. Were the link followed and only the size compared,
    // the file would be taken for the kept cover and its time renewed, which the time check below
    // would show.
    writeFile(sameSize, QByteArray(picture.size(), 'x'), QDateTime::currentDateTime().addDays(-3));
    // Mode 0604 differs from the 0600 of a kept cover, so setting the mode through the link would
    // show.
    QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const QString name = folder + u'/' + sha1Name(picture, ".jpg");
    QVERIFY(symlink(elsewhere, name));
    // One as large as the cover, which must not pass for it.
    const QByteArray other = jpeg(1000, 'o');
    const QString otherName = folder + u'/' + sha1Name(other, ".jpg");
    QVERIFY(symlink(sameSize, otherName));
    // Read back from the file, since the file system may store a time less finely than the one
    // asked for.
    const QDateTime sameSizeTime = QFileInfo(sameSize).lastModified();

    CoverCache cache(home);
    QCOMPARE(cache.store(picture), name);
    QCOMPARE(cache.store(other), otherName);
    QCOMPARE(contentOf(elsewhere), QByteArray("a letter of the user's"));
    QCOMPARE(modeOf(elsewhere), 0604);
    QCOMPARE(contentOf(sameSize), QByteArray(picture.size(), 'x'));
    QCOMPARE(QFileInfo(sameSize).lastModified(), sameSizeTime);
    for (const QString &kept : { name, otherName }) {
        QVERIFY(!QFileInfo(kept).isSymLink());
        QCOMPARE(modeOf(kept), 0600);
    }
    QCOMPARE(contentOf(name), picture);
    QCOMPARE(contentOf(otherName), other);
}

// Past the cap, only regular files it could have made go: named as its covers
// are, and the user's own.
void TestCoverCache::removesOnlyItsOwnCovers()
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("cache"));
    const QString folder = home + QStringLiteral("/orvatune/covers");
    QVERIFY(QDir().mkpath(folder));
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    // Fills the folder to the cap with covers one second apart, number 0 the oldest. The numbers
    // from 1003 on, used below with the same suffixes, must stay clear of this range, so MaxCovers
    // may not grow past them.
    for (int i = 0; i < CoverCache::MaxCovers; ++i)
        writeFile(folder + u'/' + hexName(i, i % 2 ? ".jpg" : ".png"), "cover", old.addSecs(i));
    // Older than every cover, none of them one.
    const QString elsewhere = dir.filePath(QStringLiteral("letter.txt"));
    writeFile(elsewhere, "a letter");
    // Each name misses the shape of a cover's in its own way: other words, a wrong, doubled or
    // absent suffix, 39 characters in place of 40, or 40 that are not hex digits.
    QStringList strangers = { QStringLiteral("notes.txt"), QStringLiteral("IMG_0001.jpg"),
        hexName(1000, ".gif"), hexName(1001, ".jpg.txt"), hexName(1002, ""),
        QStringLiteral("%1.jpg").arg(QString(39, u'a')), QStringLiteral("%1.jpg").arg(QString(40, u'g')) };
    // A day older than the oldest cover, so choosing by age alone would take these first.
    for (const QString &name : strangers)
        writeFile(folder + u'/' + name, "not a cover", old.addDays(-1));
    // This link and the folder after it have proper cover names, so only their being no regular
    // files can spare them.
    QVERIFY(symlink(elsewhere, folder + u'/' + hexName(1003, ".jpg")));
    QVERIFY(QDir().mkpath(folder + u'/' + hexName(1004, ".png")));
    strangers << hexName(1003, ".jpg") << hexName(1004, ".png");
    if (::geteuid() == 0) {
        writeFile(folder + u'/' + hexName(1005, ".jpg"), "another user's", old.addDays(-1));
        QVERIFY(chownToNobody(folder + u'/' + hexName(1005, ".jpg")));
        strangers << hexName(1005, ".jpg");
    }

    CoverCache cache(home);
    const QString kept = cache.store(jpeg(100));
    QVERIFY(QFile::exists(kept));
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : strangers)
        QVERIFY2(left.contains(name), qPrintable(name));
    QCOMPARE(contentOf(elsewhere), QByteArray("a letter"));
    // Strangers do not count toward the cap: of the MaxCovers + 1 covers one goes, and every
    // stranger is still there.
    QCOMPARE(left.size(), CoverCache::MaxCovers + strangers.size());
    // The oldest cover went.
    QVERIFY(!left.contains(hexName(0, ".png")));
    QVERIFY(left.contains(hexName(1, ".jpg")));
}

// A covers folder that was there already keeps its mode; one it makes is the user's alone.
void TestCoverCache::changesNoModeOfAFolderItFound()
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("cache"));
    const QString folder = home + QStringLiteral("/orvatune/covers");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    CoverCache cache(home);
    QVERIFY(!cache.store(jpeg(100)).isEmpty());
    QCOMPARE(modeOf(folder), 0755);

    QTemporaryDir fresh;
    // With no umask, the modes checked below are those the cache itself asks for. The mask belongs
    // to the whole process, so it is put back straight after the constructor.
    const mode_t mask = ::umask(0);
    CoverCache made(fresh.path());
    ::umask(mask);
    QVERIFY(!made.store(jpeg(100)).isEmpty());
    QCOMPARE(modeOf(fresh.filePath(QStringLiteral("orvatune"))), 0700);
    QCOMPARE(modeOf(fresh.filePath(QStringLiteral("orvatune/covers"))), 0700);
}

// $XDG_CACHE_HOME may name a link: the user chose it.
void TestCoverCache::theCacheHomeMayBeALink()
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    QVERIFY(symlink(real, dir.filePath(QStringLiteral("cache"))));
    CoverCache cache(dir.filePath(QStringLiteral("cache")));
    QVERIFY(cache.isOpen());
    const QByteArray picture = jpeg(100);
    QVERIFY(!cache.store(picture).isEmpty());
    // Looked up by the real path, which shows that the cover went through the link and did not
    // replace it.
    QCOMPARE(contentOf(real + QStringLiteral("/orvatune/covers/") + sha1Name(picture, ".jpg")), picture);
}

void TestCoverCache::userCacheHome_data()
{
    QTest::addColumn<QByteArray>("xdgCacheHome"); // null: unset
    QTest::addColumn<QString>("expected"); // under the home folder, or absolute
    QTest::newRow("unset") << QByteArray() << "home/.cache";
    // QByteArray("") is empty but not null, so the test sets the variable to nothing here, where
    // the row before removes it.
    QTest::newRow("empty") << QByteArray("") << "home/.cache";
    QTest::newRow("absolute") << QByteArray("/elsewhere/cache/") << "/elsewhere/cache";
    // Relative to wherever the program was started: not a place to keep anything.
    QTest::newRow("relative") << QByteArray("relative/cache") << "home/.cache";
    QTest::newRow("dot") << QByteArray(".") << "home/.cache";
}

void TestCoverCache::userCacheHome()
{
    QFETCH(QByteArray, xdgCacheHome);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // Tells a variable that was unset from one set to nothing, so that each is put back as it was.
    const bool cacheWasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    const QString home = dir.filePath(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(home));
    if (xdgCacheHome.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", xdgCacheHome);
    // The result is only kept here and compared after the environment is restored, because a
    // failed check returns at once and would leave the changed variables to later tests.
    const QString found = CoverCache::userCacheHome();
    qputenv("HOME", savedHome);
    if (cacheWasSet)
        qputenv("XDG_CACHE_HOME", savedCache);
    else
        qunsetenv("XDG_CACHE_HOME");
    // An expected path without a leading slash is taken under the temporary folder: "home/.cache"
    // becomes <dir>/home/.cache.
    QCOMPARE(found, expected.startsWith(u'/') ? expected : dir.filePath(expected));
}

void TestCoverCache::coverBesideTheSong()
{
    QTemporaryDir dir;
    CoverCache cache(dir.filePath(QStringLiteral("cache")));
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    // A copy, because the song is written anew further down and the fixture must stay as it is.
    QVERIFY(QFile::copy(path(QStringLiteral("cbr_untagged.mp3")), song));
    QCOMPARE(readSongTags(song, cache).coverFile, QString());
    // The files are empty, so the choice between them can rest on their names alone.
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
    // Opening a fifo to read waits until someone writes to it, so a reader that opened it would
    // hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(readSongTags(fifo, cache), SongTags {});
    // A device that never ends: reading it to the end would not return.
    QCOMPARE(readSongTags(QStringLiteral("/dev/zero"), cache), SongTags {});
    QCOMPARE(readSongTags(dir.filePath(QStringLiteral("missing.mp3")), cache), SongTags {});
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCoverCache)
#include "tst_covercache.moc"
