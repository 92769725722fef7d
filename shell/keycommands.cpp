// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/keycommands.h"

#include "shell/remotecontrol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

namespace {

template <typename Slot>
void onKeys(QWidget *widget, const QList<QKeySequence> &keys, Qt::ShortcutContext context, QObject *receiver,
    Slot slot)
{
    for (const QKeySequence &key : keys) {
        auto *shortcut = new QShortcut(key, widget);
        shortcut->setContext(context);
        QObject::connect(shortcut, &QShortcut::activated, receiver, slot);
    }
}

} // namespace

KeyCommands::KeyCommands(const Controls &controls, RemoteControl &remote, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
{
    QWidget *window = m_controls.window;
    const auto inWindow = Qt::WindowShortcut;
    RemoteControl *r = &remote;

    // XF86AudioPlay is the one play key of most keyboards, and toggles.
    onKeys(window, { QKeySequence(Qt::Key_MediaPlay), QKeySequence(Qt::Key_MediaTogglePlayPause) }, inWindow,
        this, [r] { r->playPause(); });
    onKeys(window, { QKeySequence(Qt::Key_MediaPause) }, inWindow, this, [r] { r->pause(); });
    onKeys(window, { QKeySequence(Qt::Key_MediaStop) }, inWindow, this, [r] { r->stop(); });
    onKeys(window, { QKeySequence(Qt::Key_MediaNext) }, inWindow, this, [r] { r->next(); });
    onKeys(window, { QKeySequence(Qt::Key_MediaPrevious) }, inWindow, this, [r] { r->previous(); });
    onKeys(window, { QKeySequence(Qt::Key_Space) }, inWindow, this, [r] { r->togglePause(); });

    QPushButton *add = m_controls.CmdAdd;
    QPushButton *del = m_controls.CmdDel;
    onKeys(window, { QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_O) }, inWindow, this,
        [add] { add->click(); });
    onKeys(m_controls.ListView1, { QKeySequence(Qt::Key_Delete) }, Qt::WidgetShortcut, this,
        [del] { del->click(); });
    onKeys(window, { QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu) }, inWindow, this,
        [this] { popUpFileMenu(); });

    for (QAbstractButton *button : m_controls.buttons)
        button->installEventFilter(this);
    // A focused button switched off hands the focus to the next one in the tab
    // order: after Stop that is Previous, and the next Space would start the
    // previous song. The focus goes to the song list instead.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        const auto isButton = [this](QWidget *widget) {
            return widget && m_controls.buttons.contains(qobject_cast<QAbstractButton *>(widget));
        };
        if (isButton(old) && !old->isEnabled() && isButton(now))
            m_controls.ListView1->setFocus(Qt::OtherFocusReason);
    });
}

void KeyCommands::popUpFileMenu()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || focused->window() != m_controls.window)
        focused = m_controls.window;
    m_controls.File->popup(focused->mapToGlobal(focused->rect().center()));
}

bool KeyCommands::eventFilter(QObject *watched, QEvent *event)
{
    // A focused button takes Space before the window's shortcut sees it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
