// SPDX-License-Identifier: GPL-3.0-or-later
// The window's message boxes: modal, with the given text, title and icon, and OK.
#include "support/modal.h"
#include "ui/messageboxmessenger.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

// Shows one message box for each icon and compares what a MessageBoxReader recorded from it. The
// reader is created before show() is called, because the box is modal and has already gone when
// that call returns.
class TestMessageBoxMessenger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messageBoxes_data();
    void messageBoxes();
};

void TestMessageBoxMessenger::messageBoxes_data()
{
    QTest::addColumn<Messenger::Icon>("icon");
    QTest::addColumn<QMessageBox::Icon>("boxIcon");
    // Each row pairs the program's own icon with the QMessageBox icon it must turn into;
    // Exclamation becomes Warning.
    QTest::newRow("error") << Messenger::Icon::Error << QMessageBox::Critical;
    QTest::newRow("exclamation") << Messenger::Icon::Exclamation << QMessageBox::Warning;
    QTest::newRow("information") << Messenger::Icon::Information << QMessageBox::Information;
    QTest::newRow("none") << Messenger::Icon::None << QMessageBox::NoIcon;
}

void TestMessageBoxMessenger::messageBoxes()
{
    QFETCH(Messenger::Icon, icon);
    QFETCH(QMessageBox::Icon, boxIcon);
    QWidget parent;
    parent.show();
    MessageBoxReader reader;
    MessageBoxMessenger().show(
        &parent, QStringLiteral("No Playlist selected."), QStringLiteral("No Playlist"), icon);
    // Checked before first(), which must not be called on an empty list.
    QCOMPARE(reader.boxes.size(), 1);
    const MessageBoxReader::Box &box = reader.boxes.first();
    QCOMPARE(box.text, QStringLiteral("No Playlist selected."));
    QCOMPARE(box.title, QStringLiteral("No Playlist"));
    QCOMPARE(box.icon, boxIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.modal);
    // No box may stay open once show() has returned.
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestMessageBoxMessenger)
#include "tst_messageboxmessenger.moc"
