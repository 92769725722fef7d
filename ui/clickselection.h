// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QAbstractItemView;
class QEvent;
class QWidget;

// The selection policy of the song list and the playlist list, as one event
// filter on the view: the selection moves only by a choice, the left button
// (pressed, perhaps dragged, and released) or a key, and each choice ends in
// chosen(row). Other buttons change nothing, so the row selected is always the
// one last chosen. With none selected, the first arrow key chooses the row that
// has the focus (the first of a new list) instead of moving past it.
//
// The song list also keeps its selection when the empty part below the rows is
// pressed (so that a double-click there plays the selected row) or a drag ends
// there, and tells of double-clicks and Enter through doubleClicked(). Without
// doubleClicked, the second press of a double-click is a press like the first.
//
// Threads: UI thread only.
class ClickSelection : public QObject
{
public:
    enum class EmptyArea {
        Clears, // a press there selects none, as the view does it
        KeepsSelection,
    };
    // The user chose the row (from 0); -1 when the choice left none selected.
    using Chosen = std::function<void(int row)>;

    ClickSelection(QAbstractItemView *view, EmptyArea emptyArea, Chosen chosen,
        std::function<void()> doubleClicked = {});

    // The selected row (from 0), -1 when none is.
    int selectedRow() const;
    // Makes the row the one selected row, and shows it.
    void select(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mouse(QEvent *event);
    bool key(QEvent *event);
    // Lets the view handle a copy of event now, so that what it did can be
    // seen; the copy goes wherever the event would have gone.
    void forward(QObject *to, QEvent *event);

    QAbstractItemView *m_view;
    QWidget *m_viewport; // the view's, set once
    EmptyArea m_emptyArea;
    Chosen m_chosen;
    std::function<void()> m_doubleClicked;
    bool m_leftPressed = false; // a left press of ours awaits its release
    bool m_forwarding = false;
};
