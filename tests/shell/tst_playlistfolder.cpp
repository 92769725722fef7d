// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/playlistfolder.h"
#include "support/permissions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto readOnlyMode = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr auto openMode = readOnlyMode | QFileDevice::WriteOwner;

} // namespace

class TestPlaylistFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chosenFolder_data();
    void chosenFolder();
    void dataFolderFromTheEnvironment_data();
    void dataFolderFromTheEnvironment();
    void existingDataFolderKeptAsItIs();
    void staleSavesRemoved_data();
    void staleSavesRemoved();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_root;
};

void TestPlaylistFolder::initTestCase()
{
    // Read-only folders must be read-only here, for root too.
    QVERIFY(dropPermissionOverrides());
}

void TestPlaylistFolder::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir(m_root->path()).mkdir(QStringLiteral("home")));
    qputenv("HOME", path(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
}

void TestPlaylistFolder::cleanup()
{
    // Give every folder back its write bit, so the temporary folder can go.
    for (const QString &folder : { QStringLiteral("program/Playlist"), QStringLiteral("program") })
        QFile::setPermissions(path(folder), openMode);
    m_root.reset();
}

void TestPlaylistFolder::chosenFolder_data()
{
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QString>("beside"); // "", "writable" or "read-only"
    QTest::addColumn<bool>("inDataFolder");

    QTest::newRow("build tree or portable copy") << true << "writable" << false;
    // A per-user install (the binary in ~/.local/bin) has no Playlist beside it.
    QTest::newRow("own folder without Playlist") << true << "" << true;
    QTest::newRow("own folder, read-only Playlist") << true << "read-only" << false;
    QTest::newRow("shared folder, writable Playlist") << false << "writable" << false;
    QTest::newRow("installed") << false << "" << true;
    // Shared on read-only media or by a lab install: a Playlist beside the binary is always the one.
    QTest::newRow("installed with a read-only Playlist") << false << "read-only" << false;
}

void TestPlaylistFolder::chosenFolder()
{
    QFETCH(bool, programWritable);
    QFETCH(QString, beside);
    QFETCH(bool, inDataFolder);

    const QString program = path(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(program));
    if (!beside.isEmpty())
        QVERIFY(QDir(program).mkdir(
            QStringLiteral("Playlist"), beside == QLatin1String("writable") ? openMode : readOnlyMode));
    if (!programWritable)
        QVERIFY(QFile::setPermissions(program, readOnlyMode));

    const QString chosen = PlaylistFolder::locate(program);

    const QString data = path(QStringLiteral("data/orvatune/Playlist"));
    QCOMPARE(chosen, inDataFolder ? data : program + QStringLiteral("/Playlist"));
    // The program never makes a folder beside itself, and makes its data folder
    // only when it is the one in use.
    QCOMPARE(QFileInfo::exists(program + QStringLiteral("/Playlist")), !beside.isEmpty());
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("data"))), inDataFolder);
    if (inDataFolder) {
        for (const QString &made : { QStringLiteral("data"), QStringLiteral("data/orvatune"),
                 QStringLiteral("data/orvatune/Playlist") }) {
            QVERIFY2(QFileInfo(path(made)).isDir(), qPrintable(made));
            // Owner, group and others; the current user's bits are left out.
            QCOMPARE(QFile::permissions(path(made)) & ~QFileDevice::Permissions(0x0f00), privateMode);
        }
        // The folder takes playlists at once.
        QFile playlist(QDir(chosen).filePath(QStringLiteral("Mine.mku")));
        QVERIFY(playlist.open(QIODevice::WriteOnly));
    }
}

void TestPlaylistFolder::dataFolderFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("xdgDataHome");
    QTest::addColumn<QByteArray>("home"); // "<as set>": the temporary root's home
    QTest::addColumn<QString>("folder"); // below the temporary root; "<passwd>": the user's home there

    const QByteArray set("<as set>");
    QTest::newRow("XDG_DATA_HOME") << QByteArray("/elsewhere/share") << set << "";
    QTest::newRow("unset") << QByteArray() << set << "home/.local/share/orvatune/Playlist";
    QTest::newRow("relative") << QByteArray("share") << set << "home/.local/share/orvatune/Playlist";
    // Never a folder at the root or relative to wherever the program runs.
    QTest::newRow("HOME empty") << QByteArray() << QByteArray("") << "<passwd>";
    QTest::newRow("HOME unset") << QByteArray() << QByteArray() << "<passwd>";
    QTest::newRow("HOME relative") << QByteArray() << QByteArray("home") << "<passwd>";
}

void TestPlaylistFolder::dataFolderFromTheEnvironment()
{
    QFETCH(QByteArray, xdgDataHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, folder);
    if (xdgDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdgDataHome);
    if (home.isNull())
        qunsetenv("HOME");
    else if (home != "<as set>")
        qputenv("HOME", home);
    QString expected = folder.isEmpty() ? QStringLiteral("/elsewhere/share/orvatune/Playlist") : path(folder);
    if (folder == u"<passwd>") {
        const passwd *user = getpwuid(getuid());
        if (!user || !user->pw_dir || user->pw_dir[0] != '/' || user->pw_dir[1] == 0)
            QSKIP("this user has no home folder in the password database");
        expected = QFile::decodeName(user->pw_dir) + QStringLiteral("/.local/share/orvatune/Playlist");
    }
    QCOMPARE(PlaylistFolder::dataFolder(), expected);
}

void TestPlaylistFolder::existingDataFolderKeptAsItIs()
{
    const QString program = path(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(program, readOnlyMode));
    const QString data = path(QStringLiteral("data/orvatune/Playlist"));
    QVERIFY(QDir().mkpath(data));
    const QFileDevice::Permissions mode = QFile::permissions(data);
    QFile kept(data + QStringLiteral("/Kept.mku"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();

    QCOMPARE(PlaylistFolder::locate(program), data);
    QCOMPARE(QFile::permissions(data), mode);
    QCOMPARE(QDir(data).entryList(QDir::Files), QStringList { QStringLiteral("Kept.mku") });
}

void TestPlaylistFolder::staleSavesRemoved_data()
{
    QTest::addColumn<bool>("beside");
    QTest::newRow("Playlist beside the binary") << true;
    QTest::newRow("the data folder") << false;
}

// What a save killed part way leaves in the folder in use, the new file under
// its temporary name, goes when the folder is located.
void TestPlaylistFolder::staleSavesRemoved()
{
    QFETCH(bool, beside);
    const QString program = path(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(program));
    const QString folder
        = beside ? program + QStringLiteral("/Playlist") : path(QStringLiteral("data/orvatune/Playlist"));
    QVERIFY(QDir().mkpath(folder));
    const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
    for (const char *name : { "P.mku.sqpeHT", "LOUD.MKU.Ab12Cd", "Q.mku.fresh1", "R.mku.abc", "S.mku.ab_cd!",
             "notes.txt.abcdef", "P.mku" }) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (qstrcmp(name, "Q.mku.fresh1") != 0)
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QVERIFY(QDir(folder).mkdir(QStringLiteral("D.mku.abcdef")));
    QVERIFY(QFile::link(QDir(folder).filePath(QStringLiteral("P.mku")),
        QDir(folder).filePath(QStringLiteral("L.mku.abcdef"))));

    QCOMPARE(PlaylistFolder::locate(program), folder);
    // Younger than a minute, another name, a folder or a link: none of them a
    // save of ours that was cut short.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList { "D.mku.abcdef", "L.mku.abcdef", "P.mku", "Q.mku.fresh1", "R.mku.abc", "S.mku.ab_cd!",
            "notes.txt.abcdef" }));
}

QTEST_GUILESS_MAIN(TestPlaylistFolder)
#include "tst_playlistfolder.moc"
