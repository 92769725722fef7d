// SPDX-License-Identifier: GPL-3.0-or-later
// Holds a bus name and answers Raise on the player's object with success, as
// any program could: raiseanswerer <bus address> <name>. Says "ready" once the
// name is held and "raised" at each Raise, on standard output.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <cstdio>

class Answerer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
public Q_SLOTS:
    void Raise()
    {
        std::puts("raised");
        std::fflush(stdout);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QDBusConnection bus
        = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("bus"));
    Answerer answerer;
    if (!bus.registerObject(
            QStringLiteral("/org/mpris/MediaPlayer2"), &answerer, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QString::fromLocal8Bit(argv[2])))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "raiseanswerer.moc"
