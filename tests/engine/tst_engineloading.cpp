// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's own code is loaded from, and what is refused: a copy of
// the program loads only the engine library beside it, never one that another
// user could have put in a folder above it; a library or folder that others
// could have written is refused, saying why; each library is named on stderr
// before its code runs.
#include "engine/device/engineloader.h"
#include "engine/device/lazydevice.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Patience = 20000;
const QString EngineName = QStringLiteral("liborvatune-engine.so");
// The user and group ids that are nobody's (Debian's nobody and nogroup).
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

bool copy(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// What the process writes on stderr while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Whether the files the user makes belong to their private group, as on Debian:
// their own group, of their name, with no other member.
bool filesGoToAPrivateGroup()
{
    const passwd *user = ::getpwuid(::geteuid());
    if (!user || user->pw_gid != ::getegid())
        return false;
    const QByteArray name = user->pw_name;
    const group *own = ::getgrgid(user->pw_gid);
    if (!own || name != own->gr_name)
        return false;
    for (char **member = own->gr_mem; *member; ++member) {
        if (name != *member)
            return false;
    }
    return true;
}

// A copy of the program as a user puts it in a folder of their own: the binary
// with its libraries in <root>/x, and a folder above it that anyone could make.
struct ProgramCopy
{
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("x"));
    QString marker = root.filePath(QStringLiteral("planted-ran"));
    QString err;
    int exitCode = -1;

    ProgramCopy()
    {
        QDir made(root.path());
        made.mkpath(QStringLiteral("x/Playlist"));
        made.mkpath(QStringLiteral("home"));
        made.mkdir(QStringLiteral("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        copy(QStringLiteral(ORVATUNE_PROGRAM), folder + QStringLiteral("/orvatune"));
        copy(QStringLiteral(ORVATUNE_ENGINE_LIBRARY), folder + u'/' + EngineName);
        copy(QStringLiteral(ORVATUNE_SDL_LIBRARY), folder + QStringLiteral("/liborvatune-sdl.so"));
    }

    // Starts the program on a screen of the test's own (an Xvfb), without a
    // session bus or a sound server of the caller's; clicks in its window (the
    // first input, at which the engine is loaded); lets it load its engine
    // library (the line that names it) or end, then ends it.
    bool run(bool plantedEnds = false)
    {
        QProcess screen;
        screen.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") });
        if (!screen.waitForStarted(Patience) || !screen.waitForReadyRead(Patience))
            return false;
        const QString display = u':' + QString::fromLatin1(screen.readLine().trimmed());
        const auto endScreen = qScopeGuard([&screen] {
            screen.terminate();
            screen.waitForFinished(Patience);
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
            { "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XAUTHORITY" })
            env.remove(QString::fromLatin1(name));
        const QString run = root.filePath(QStringLiteral("run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + run + QStringLiteral("/bus"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + run + QStringLiteral("/pulse"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("ORVATUNE_PLANTED_MARKER"), marker);
        if (plantedEnds)
            env.insert(QStringLiteral("ORVATUNE_PLANTED_EXIT"), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(root.path());
        program.start(folder + QStringLiteral("/orvatune"), {});
        if (!program.waitForStarted(Patience))
            return false;
        QProcess click;
        QProcessEnvironment onScreen;
        onScreen.insert(QStringLiteral("DISPLAY"), display);
        click.setProcessEnvironment(onScreen);
        click.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QStringLiteral("^Orvatune$"), QStringLiteral("mousemove"),
                QStringLiteral("--window"), QStringLiteral("%1"), QStringLiteral("40"), QStringLiteral("200"),
                QStringLiteral("click"), QStringLiteral("1") });
        QDeadlineTimer deadline(Patience);
        while (program.state() == QProcess::Running && !deadline.hasExpired() && !QFile::exists(marker)) {
            err += QString::fromLocal8Bit(program.readAllStandardError());
            if (err.contains(QStringLiteral("orvatune: loading ")) && err.endsWith(u'\n'))
                break;
            program.waitForReadyRead(50);
        }
        // Time for the library named to be loaded, or to end the program.
        program.waitForFinished(500);
        if (program.state() == QProcess::Running) {
            program.terminate();
            if (!program.waitForFinished(Patience))
                program.kill();
        }
        program.waitForFinished(Patience);
        click.kill();
        click.waitForFinished(Patience);
        err += QString::fromLocal8Bit(program.readAllStandardError());
        exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        return true;
    }
};

// How a row makes the library or its folder that the loader is given.
enum class Planting {
    Plain,
    GroupWritable,
    GroupWritableByTheOwnersPrivateGroup,
    WritableByOthers,
    OtherUsers,
    Link,
    Fifo,
    FolderWritableByOthers,
    FolderGroupWritable,
    FolderOfAnotherUser,
    FolderALink,
};

} // namespace

Q_DECLARE_METATYPE(Planting)

class TestEngineLoading : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderForTheBinary_data();
    void folderForTheBinary();
    void copyOfTheProgramLoadsOnlyTheEngineBesideIt();
    void libraryThatEndsTheProgramAsItLoadsIsNamed();
    void refusedUnlessOnlyTheUserCouldHaveWrittenIt_data();
    void refusedUnlessOnlyTheUserCouldHaveWrittenIt();
};

void TestEngineLoading::folderForTheBinary_data()
{
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QString>("folder");
    QTest::newRow("the package's") << QStringLiteral("/usr/bin/orvatune")
                                   << QStringLiteral(ORVATUNE_PACKAGED_ENGINE_DIR);
    QTest::newRow("installed to the configured prefix")
        << QStringLiteral(ORVATUNE_INSTALLED_BINARY) << QStringLiteral(ORVATUNE_INSTALLED_ENGINE_DIR);
    QTest::newRow("a copy in a folder of the user's")
        << QStringLiteral("/tmp/x/orvatune") << QStringLiteral("/tmp/x");
    QTest::newRow("a copy in a tree laid out as the package")
        << QStringLiteral("/home/u/root/usr/bin/orvatune") << QStringLiteral("/home/u/root/usr/bin");
    QTest::newRow("the build tree's")
        << QStringLiteral("/src/build/orvatune") << QStringLiteral("/src/build");
    QTest::newRow("another name in the package's folder")
        << QStringLiteral("/usr/bin/orvatune-old") << QStringLiteral("/usr/bin");
}

void TestEngineLoading::folderForTheBinary()
{
    QFETCH(QString, binary);
    QFETCH(QString, folder);
    QCOMPARE(engineFolderFor(binary), folder);
}

// A copy in <root>/x, with the real engine library beside it, and another user's
// library in <root>/lib/<triplet>/orvatune, where an installed binary's
// folder would be: only the one beside it is loaded, and named.
void TestEngineLoading::copyOfTheProgramLoadsOnlyTheEngineBesideIt()
{
    ProgramCopy program;
    const QString planted = program.root.filePath(QStringLiteral(ORVATUNE_PRIVATE_LIBDIR));
    QVERIFY(QDir().mkpath(planted));
    QVERIFY(copy(QStringLiteral(ORVATUNE_PLANTED_LIBRARY), planted + u'/' + EngineName));
    QVERIFY(copy(QStringLiteral(ORVATUNE_PLANTED_LIBRARY), planted + QStringLiteral("/liborvatune-sdl.so")));
    QVERIFY(program.run());
    QVERIFY2(!QFile::exists(program.marker), qPrintable(program.err));
    QVERIFY2(program.err.contains(
                 QStringLiteral("orvatune: loading ") + program.folder + u'/' + EngineName + u'\n'),
        qPrintable(program.err));
    QVERIFY2(!program.err.contains(planted), qPrintable(program.err));
    QVERIFY2(!program.err.contains(QStringLiteral("no sound")), qPrintable(program.err));
}

// One that ends the program in its constructor has been named before.
void TestEngineLoading::libraryThatEndsTheProgramAsItLoadsIsNamed()
{
    ProgramCopy program;
    const QString engine = program.folder + u'/' + EngineName;
    QVERIFY(copy(QStringLiteral(ORVATUNE_PLANTED_LIBRARY), engine));
    QVERIFY(program.run(true));
    QVERIFY(QFile::exists(program.marker));
    QCOMPARE(program.exitCode, 70);
    QVERIFY2(
        program.err.endsWith(QStringLiteral("orvatune: loading ") + engine + u'\n'), qPrintable(program.err));
}

void TestEngineLoading::refusedUnlessOnlyTheUserCouldHaveWrittenIt_data()
{
    QTest::addColumn<Planting>("planting");
    QTest::addColumn<QString>("refusal"); // empty: loaded
    const QString library = QStringLiteral("liborvatune-engine.so is refused: ");
    const QString folder = QStringLiteral("is refused: ");
    QTest::newRow("the user's") << Planting::Plain << QString();
    QTest::newRow("group-writable by the owner's private group")
        << Planting::GroupWritableByTheOwnersPrivateGroup << QString();
    QTest::newRow("group-writable") << Planting::GroupWritable
                                    << library + QStringLiteral("its group (gid 65534) may write it");
    QTest::newRow("writable by others")
        << Planting::WritableByOthers << library + QStringLiteral("others may write it");
    QTest::newRow("another user's") << Planting::OtherUsers
                                    << library + QStringLiteral("it belongs to another user (uid 65534)");
    QTest::newRow("a link to a library")
        << Planting::Link << library + QStringLiteral("it is a symbolic link");
    QTest::newRow("a FIFO") << Planting::Fifo << library + QStringLiteral("it is not a regular file");
    QTest::newRow("in a folder others may write")
        << Planting::FolderWritableByOthers << folder + QStringLiteral("others may write it");
    QTest::newRow("in a group-writable folder")
        << Planting::FolderGroupWritable << folder + QStringLiteral("its group (gid 65534) may write it");
    QTest::newRow("in another user's folder")
        << Planting::FolderOfAnotherUser << folder + QStringLiteral("it belongs to another user (uid 65534)");
    QTest::newRow("in a folder that is a link")
        << Planting::FolderALink << folder + QStringLiteral("it is a symbolic link");
}

// The loader is given a library whose constructor leaves a marker: its code
// never runs when it is refused, and the device front says why on stderr.
void TestEngineLoading::refusedUnlessOnlyTheUserCouldHaveWrittenIt()
{
    QFETCH(Planting, planting);
    QFETCH(QString, refusal);
    const bool root = ::geteuid() == 0;
    if (!root
        && (planting == Planting::OtherUsers || planting == Planting::FolderOfAnotherUser
            || planting == Planting::GroupWritable || planting == Planting::FolderGroupWritable))
        QSKIP("only root can give a file to another user or group");
    if (planting == Planting::GroupWritableByTheOwnersPrivateGroup && !filesGoToAPrivateGroup())
        QSKIP("the user's group is not a private group");

    QTemporaryDir root_;
    const QString folder = root_.filePath(QStringLiteral("lib"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    const QString library = folder + u'/' + EngineName;
    QVERIFY(copy(QStringLiteral(ORVATUNE_PLANTED_LIBRARY), library));
    QVERIFY(::chmod(QFile::encodeName(library).constData(), 0755) == 0);
    const QByteArray file = QFile::encodeName(library);
    const QByteArray folderName = QFile::encodeName(folder);
    QString given = library;
    switch (planting) {
    case Planting::Plain:
        break;
    case Planting::GroupWritableByTheOwnersPrivateGroup:
        QVERIFY(::chmod(file.constData(), 0775) == 0);
        break;
    case Planting::GroupWritable:
        QVERIFY(::chown(file.constData(), uid_t(-1), NoGroup) == 0);
        QVERIFY(::chmod(file.constData(), 0775) == 0);
        break;
    case Planting::WritableByOthers:
        QVERIFY(::chmod(file.constData(), 0757) == 0);
        break;
    case Planting::OtherUsers:
        QVERIFY(::chown(file.constData(), Nobody, gid_t(-1)) == 0);
        break;
    case Planting::Link:
        QVERIFY(QFile::rename(library, folder + QStringLiteral("/elsewhere.so")));
        QVERIFY(QFile::link(folder + QStringLiteral("/elsewhere.so"), library));
        break;
    case Planting::Fifo:
        QVERIFY(QFile::remove(library));
        QVERIFY(::mkfifo(file.constData(), 0644) == 0);
        break;
    case Planting::FolderWritableByOthers:
        QVERIFY(::chmod(folderName.constData(), 0757) == 0);
        break;
    case Planting::FolderGroupWritable:
        QVERIFY(::chown(folderName.constData(), uid_t(-1), NoGroup) == 0);
        QVERIFY(::chmod(folderName.constData(), 0775) == 0);
        break;
    case Planting::FolderOfAnotherUser:
        QVERIFY(::chown(folderName.constData(), Nobody, gid_t(-1)) == 0);
        break;
    case Planting::FolderALink:
        QVERIFY(QFile::link(folder, root_.filePath(QStringLiteral("link"))));
        given = root_.filePath(QStringLiteral("link/")) + EngineName;
        break;
    }
    const QString marker = root_.filePath(QStringLiteral("planted-ran"));
    qputenv("ORVATUNE_PLANTED_MARKER", QFile::encodeName(marker));

    StderrCapture err;
    LazyDevice front([given] { return loadEngineLibrary(given); });
    QSignalSpy ready(&front, &LazyDevice::engineReady);
    front.load();
    QVERIFY(ready.wait(Patience));
    const QString said = err.text();
    qunsetenv("ORVATUNE_PLANTED_MARKER");
    QVERIFY(!front.device());
    if (refusal.isEmpty()) {
        // Loaded, named before it was, and found to make no device.
        QVERIFY2(QFile::exists(marker), qPrintable(said));
        QVERIFY2(said.startsWith(QStringLiteral("orvatune: loading ") + given + u'\n'), qPrintable(said));
        QVERIFY2(front.engineError().contains(QStringLiteral("has no")), qPrintable(front.engineError()));
        return;
    }
    QVERIFY2(!QFile::exists(marker), qPrintable(said));
    QVERIFY2(front.engineError().contains(refusal), qPrintable(front.engineError()));
    QVERIFY2(
        said.contains(QStringLiteral("orvatune: no sound: ")) && said.contains(refusal), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("orvatune: loading")), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestEngineLoading)
#include "tst_engineloading.moc"
