// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/clickselection.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <memory>

ClickSelection::ClickSelection(
    QAbstractItemView *view, EmptyArea emptyArea, Chosen chosen, std::function<void()> doubleClicked)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
    , m_emptyArea(emptyArea)
    , m_chosen(std::move(chosen))
    , m_doubleClicked(std::move(doubleClicked))
{
    m_viewport->installEventFilter(this);
    view->installEventFilter(this);
}

int ClickSelection::selectedRow() const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ClickSelection::select(int row)
{
    const QModelIndex index = m_view->model()->index(row, 0, m_view->rootIndex());
    m_view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

bool ClickSelection::eventFilter(QObject *watched, QEvent *event)
{
    // Pointers compared only: the view may be on its way out.
    if (m_forwarding)
        return false;
    if (watched == m_viewport)
        return mouse(event);
    if (watched == m_view && event->type() == QEvent::KeyPress)
        return key(event);
    return false;
}

void ClickSelection::forward(QObject *to, QEvent *event)
{
    const std::unique_ptr<QEvent> copy(event->clone());
    m_forwarding = true;
    QCoreApplication::sendEvent(to, copy.get());
    m_forwarding = false;
    // The copy went on to the parents if the view ignored it; the event itself stops here.
    event->accept();
}

bool ClickSelection::mouse(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    auto *const mouseEvent = static_cast<QMouseEvent *>(event);
    const QModelIndex hit = m_view->indexAt(mouseEvent->position().toPoint());
    const bool keeps = m_emptyArea == EmptyArea::KeepsSelection;
    const bool left = mouseEvent->button() == Qt::LeftButton;
    const auto eat = [event] {
        event->accept();
        return true;
    };

    switch (type) {
    case QEvent::MouseButtonPress:
        if (!left || (keeps && !hit.isValid()))
            return eat();
        m_leftPressed = true;
        return false;
    case QEvent::MouseMove:
        // Only the drag of our own left press moves the selection, from row to
        // row; where the song list keeps it, the last row stays chosen there.
        if (!m_leftPressed || !(mouseEvent->buttons() & Qt::LeftButton) || (keeps && !hit.isValid()))
            return eat();
        return false;
    case QEvent::MouseButtonRelease: {
        if (!left || !m_leftPressed)
            return eat();
        m_leftPressed = false;
        const int before = selectedRow();
        forward(m_viewport, event);
        // The row the press was dragged to is the one chosen, even where the
        // button is let go below the rows (which the view takes for choosing none).
        if (keeps && before != -1 && selectedRow() != before)
            select(before);
        m_chosen(selectedRow());
        return true;
    }
    default: // a double-click
        if (!m_doubleClicked) {
            if (!left)
                return eat();
            m_leftPressed = true;
            QMouseEvent press(QEvent::MouseButtonPress, mouseEvent->position(), mouseEvent->scenePosition(),
                mouseEvent->globalPosition(), mouseEvent->button(), mouseEvent->buttons(),
                mouseEvent->modifiers(), mouseEvent->pointingDevice());
            forward(m_viewport, &press);
            return eat();
        }
        // The view takes a left double-click on another row than the selected
        // one for a press there.
        if (left && hit.isValid() && hit.row() != selectedRow())
            m_leftPressed = true;
        if (left && hit.isValid())
            forward(m_viewport, event);
        else
            event->accept();
        m_doubleClicked();
        return true;
    }
}

bool ClickSelection::key(QEvent *event)
{
    auto *const keyEvent = static_cast<QKeyEvent *>(event);
    const int pressed = keyEvent->key();
    if (m_doubleClicked && (pressed == Qt::Key_Return || pressed == Qt::Key_Enter)) {
        event->accept();
        m_doubleClicked();
        return true;
    }
    const int rows = m_view->model() ? m_view->model()->rowCount(m_view->rootIndex()) : 0;
    if (selectedRow() == -1 && rows > 0 && (pressed == Qt::Key_Down || pressed == Qt::Key_Up)) {
        const QModelIndex focused = m_view->currentIndex();
        const int row = focused.isValid() ? focused.row() : 0;
        select(row);
        event->accept();
        m_chosen(row);
        return true;
    }
    const int before = selectedRow();
    forward(m_view, event);
    const int after = selectedRow();
    if (after != before)
        m_chosen(after);
    return true;
}
