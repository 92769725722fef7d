// SPDX-License-Identifier: GPL-3.0-or-later
// One copy per Playlist folder on a private session bus: a second copy of the
// same folder (by any path, links and all) raises the first and goes, saying
// so; a copy of another folder runs beside it under the interface's name for
// further copies; a holder of the folder's name that answers with an error, or
// not at all, or that is no copy of this program of this user, keeps no copy
// from starting.

#include "shell/mpris/mpris.h"
#include "support/player.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <unistd.h>

namespace {

// Takes the bus name of a copy, then stops answering, as a stopped process does.
class StoppedCopy : public QThread
{
public:
    StoppedCopy(QString address, QString name)
        : m_address(std::move(address))
        , m_name(std::move(name))
    {
    }
    QSemaphore ready;
    QSemaphore resume;

protected:
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("stopped"));
        QObject player;
        bus.registerObject(
            QStringLiteral("/org/mpris/MediaPlayer2"), &player, QDBusConnection::ExportAllSlots);
        bus.registerService(m_name);
        ready.release();
        resume.acquire(); // no event loop runs here: calls to it wait
        bus.unregisterService(m_name);
    }

private:
    QString m_address;
    QString m_name;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameFolderRaisesTheFirstCopy_data();
    void sameFolderRaisesTheFirstCopy();
    void anotherFolderRunsBeside();
    void holderThatFailsOrIsStoppedKeepsNoCopyFromStarting_data();
    void holderThatFailsOrIsStoppedKeepsNoCopyFromStarting();
    void onlyACopyOfThisUserIsRaised_data();
    void onlyACopyOfThisUserIsRaised();

private:
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(m_address, name); }
    QTemporaryFile m_config;
    QProcess m_daemon;
    QString m_address;
};

void TestSingleInstance::initTestCase()
{
    // A session bus that other users may join too, for the holder of another user.
    QVERIFY(m_config.open());
    m_config.write(
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
        "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    m_config.flush();
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + m_config.fileName(), "--nofork", "--print-address=1" });
    QVERIFY(m_daemon.waitForStarted());
    QVERIFY(m_daemon.waitForReadyRead(5000));
    m_address = QString::fromLatin1(m_daemon.readLine().trimmed());
    QVERIFY(!m_address.isEmpty());
}

void TestSingleInstance::cleanupTestCase()
{
    m_daemon.terminate();
    m_daemon.waitForFinished(3000);
}

void TestSingleInstance::sameFolderRaisesTheFirstCopy_data()
{
    QTest::addColumn<bool>("linked"); // the second copy reaches the folder through a link
    QTest::newRow("the same path") << false;
    QTest::newRow("through a link") << true;
}

void TestSingleInstance::sameFolderRaisesTheFirstCopy()
{
    QFETCH(bool, linked);
    WindowPlayer first;
    WindowPlayer second;
    const auto disconnect = qScopeGuard([] {
        QDBusConnection::disconnectFromBus(QStringLiteral("a1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("a2"));
    });
    const QString folder = first.folder.filePath(QStringLiteral("Playlist"));
    QVERIFY(QDir().mkpath(folder));
    const QString link = second.folder.filePath(QStringLiteral("Playlist"));
    QVERIFY(QFile::link(folder, link));
    const Mpris::Joined one = first.form.findChild<Mpris *>()->publish(connect(QStringLiteral("a1")), folder);
    QCOMPARE(one.bus, Mpris::Bus::Published);
    QCOMPARE(one.name, QString::fromLatin1(Mpris::serviceName));
    first.form.showMinimized();
    QTRY_VERIFY(first.form.isMinimized());

    const Mpris::Joined two
        = second.form.findChild<Mpris *>()->publish(connect(QStringLiteral("a2")), linked ? link : folder);
    QCOMPARE(two.bus, Mpris::Bus::TakenByAnotherCopy);
    QTRY_VERIFY(!first.form.isMinimized());
    // It says whom it raised, by the process id the bus gives.
    QVERIFY2(two.why.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())),
        qPrintable(two.why));
}

void TestSingleInstance::anotherFolderRunsBeside()
{
    WindowPlayer first;
    WindowPlayer second;
    QDBusConnection bus = connect(QStringLiteral("b1"));
    QCOMPARE(first.form.findChild<Mpris *>()->publish(bus, first.folder.path()).name,
        QString::fromLatin1(Mpris::serviceName));
    const Mpris::Joined two
        = second.form.findChild<Mpris *>()->publish(connect(QStringLiteral("b2")), second.folder.path());
    QCOMPARE(two.bus, Mpris::Bus::Published);
    const QString further = QStringLiteral("org.mpris.MediaPlayer2.orvatune.instance%1")
                                .arg(QCoreApplication::applicationPid());
    QCOMPARE(two.name, further);
    QVERIFY(bus.interface()->isServiceRegistered(further));
    QDBusConnection::disconnectFromBus(QStringLiteral("b1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("b2"));
}

void TestSingleInstance::holderThatFailsOrIsStoppedKeepsNoCopyFromStarting_data()
{
    QTest::addColumn<bool>("stopped"); // else it answers Raise with an error
    QTest::newRow("answers with an error") << false;
    QTest::newRow("stopped") << true;
}

void TestSingleInstance::holderThatFailsOrIsStoppedKeepsNoCopyFromStarting()
{
    QFETCH(bool, stopped);
    WindowPlayer copy;
    const QString folder = copy.folder.path();
    StoppedCopy holder(m_address, Mpris::folderName(folder));
    QDBusConnection erring = connect(QStringLiteral("c1"));
    if (stopped) {
        holder.start();
        holder.ready.acquire();
    } else {
        // The name, and no player behind it.
        QVERIFY(erring.registerService(Mpris::folderName(folder)));
    }

    QElapsedTimer waited;
    waited.start();
    const Mpris::Joined joined
        = copy.form.findChild<Mpris *>()->publish(connect(QStringLiteral("c2")), folder);
    // It starts, after a bounded wait for the Raise (raiseWaitMs), without the interface, saying why.
    QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(joined.bus, Mpris::Bus::Unavailable);
    QVERIFY(joined.why.contains(folder));
    if (stopped) {
        holder.resume.release();
        holder.wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("c1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("c2"));
}

void TestSingleInstance::onlyACopyOfThisUserIsRaised_data()
{
    QTest::addColumn<QString>("binary"); // the holder's, as named; empty: the answerer as built
    QTest::addColumn<bool>("otherUser"); // run as nobody
    QTest::addColumn<bool>("raised"); // whether it is taken for a copy and raised
    QTest::newRow("a program of another name") << QString() << false << false;
    QTest::newRow("a binary named orvatune") << QStringLiteral("orvatune") << false << true;
    QTest::newRow("a binary named orvatune of another user") << QStringLiteral("orvatune") << true << false;
}

// A holder of the folder's name that answers Raise with success is taken for a
// running copy only when the bus says it is a process of this user whose binary
// is an orvatune; otherwise it is not asked, and this copy starts without the
// interface and says why.
void TestSingleInstance::onlyACopyOfThisUserIsRaised()
{
    QFETCH(QString, binary);
    QFETCH(bool, otherUser);
    QFETCH(bool, raised);
    if (otherUser && ::geteuid() != 0)
        QSKIP("running a process as another user takes root");
    QTemporaryDir bin;
    QString program = QStringLiteral(ORVATUNE_RAISE_ANSWERER);
    if (!binary.isEmpty()) {
        QVERIFY(QFile::copy(program, bin.filePath(binary)));
        program = bin.filePath(binary);
    }
    // Where nobody can run it.
    QVERIFY(QFile::setPermissions(
        bin.path(), QFile::permissions(bin.path()) | QFile::ExeOther | QFile::ReadOther));

    WindowPlayer copy;
    const QString folder = copy.folder.path();
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("d1")); });
    QProcess holder;
    QStringList arguments { program, m_address, Mpris::folderName(folder) };
    if (otherUser)
        arguments = QStringList { "--reuid=65534", "--regid=65534", "--clear-groups" } + arguments;
    holder.start(otherUser ? QStringLiteral("setpriv") : arguments.takeFirst(), arguments);
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

    const Mpris::Joined joined
        = copy.form.findChild<Mpris *>()->publish(connect(QStringLiteral("d1")), folder);
    if (raised) {
        QCOMPARE(joined.bus, Mpris::Bus::TakenByAnotherCopy);
        QVERIFY2(joined.why.contains(QStringLiteral("process %1").arg(holder.processId())),
            qPrintable(joined.why));
        while (!holder.canReadLine() && holder.waitForReadyRead(5000)) { }
        QCOMPARE(holder.readLine().trimmed(), QByteArray("raised"));
    } else {
        QCOMPARE(joined.bus, Mpris::Bus::Unavailable);
        QVERIFY2(joined.why.contains(QStringLiteral("process %1").arg(holder.processId()))
                && joined.why.contains(QStringLiteral("starting without the media player interface")),
            qPrintable(joined.why));
        // A stranger is not asked for anything.
        QVERIFY(!holder.canReadLine() && !holder.waitForReadyRead(200));
    }
    holder.kill();
    holder.waitForFinished();
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
