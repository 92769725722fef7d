// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGINT end the program as Exit does, a modal dialog open or not.
#include "shell/quitsignals.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <csignal>

class TestQuitSignals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsTheEventLoopAndClosesTheWindows_data();
    void endsTheEventLoopAndClosesTheWindows();
};

void TestQuitSignals::endsTheEventLoopAndClosesTheWindows_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("modal");
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGTERM, a modal dialog open") << SIGTERM << true;
}

void TestQuitSignals::endsTheEventLoopAndClosesTheWindows()
{
    QFETCH(int, signal);
    QFETCH(bool, modal);
    const QuitSignals quitSignals;
    QWidget window;
    window.show();
    bool dialogReturned = false;
    QTimer::singleShot(0, &window, [&] {
        if (!modal) {
            std::raise(signal);
            return;
        }
        QDialog dialog(&window);
        QTimer::singleShot(0, &dialog, [signal] { std::raise(signal); });
        dialog.exec();
        dialogReturned = true;
    });
    // A guard: a signal that did nothing would leave the loop running.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });

    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window.isVisible());
    QCOMPARE(dialogReturned, modal);
}

QTEST_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
