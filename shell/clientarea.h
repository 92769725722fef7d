// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QLabel;

// The client area of the main window: black, with the program icon drawn at
// its top-left corner, and the parent of every control. A mouse release on its
// own background (or on a control that passes the event on, such as the red
// panel) comes out as mouseUp; controls that keep their mouse events to
// themselves pop nothing.
//
// Labels registered with keepSizedToText() fit their width to their text each
// time the text changes, keeping their top-left corner and height.
//
// Its accessible interface lists the children that a screen reader should
// meet and leaves out those marked with hideFromAccessibility().
//
// Threads: UI thread only.
class ClientArea : public QWidget
{
    Q_OBJECT
public:
    explicit ClientArea(QWidget *parent = nullptr);

    void setBackgroundPicture(const QIcon &picture, const QSize &size);
    void keepSizedToText(QLabel *label);
    // Leaves a purely decorative child out of the accessibility tree, so that a
    // screen reader does not walk through it.
    void hideFromAccessibility(QWidget *child);
    static bool isHiddenFromAccessibility(const QObject *child);

Q_SIGNALS:
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &globalPosition);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fitLabelsToText();

    QIcon m_picture;
    QSize m_pictureSize;
    struct SizedLabel
    {
        QPointer<QLabel> label;
        QString text; // the text it was last sized for
        // The width of each text it has shown, in the font and margins it had.
        QHash<QString, int> widths;
        QFont font;
        QMargins margins;
    };
    QList<SizedLabel> m_sizedLabels;
};
