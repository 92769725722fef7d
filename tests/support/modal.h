// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

// A modal dialog runs its own event loop, so a test drives it from a timer. A
// check that fails inside that timer returns from it and would leave the dialog
// open, hanging the test: these helpers close whatever the test leaves open.

// Runs drive on the first modal Dialog that opens; rejects it afterwards if
// drive left it open.
template <typename Dialog> void whenModalOpens(const std::function<void(Dialog &)> &drive)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, drive] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        drive(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start();
}

// While it lives, reads every message box that comes up modal and closes it
// with OK (or rejects it when it has no OK).
class MessageBoxReader
{
public:
    struct Box
    {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool modal = false;
    };

    MessageBoxReader()
    {
        m_poll.setInterval(0);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            boxes.append(
                { box->text(), box->windowTitle(), box->icon(), box->standardButtons(), box->isModal() });
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_poll.start();
    }

    QList<Box> boxes;

private:
    QTimer m_poll;
};
