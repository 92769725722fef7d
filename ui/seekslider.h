// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QSlider>

class QTimer;

// The seek slider: a horizontal slider in whole seconds that tells apart what
// the user does (scroll, mouseDown, mouseUp) from positions the program sets.
// A press on the groove jumps to the second under the pointer, then behaves as
// a drag from there. A move by the keys or the wheel is held as a drag is: it
// goes down at its first step and is released once the keys rest (keysRestMs
// after the last step), so that the song is sought once, where the keys left
// it. The shown value always lies within 0..maximum.
//
// Threads: UI thread only.
class SeekSlider : public QSlider
{
    Q_OBJECT
public:
    static constexpr int keysRestMs = 300;

    explicit SeekSlider(QWidget *parent = nullptr);

    // What a press, a drag to second and a release do, for commands that come
    // from elsewhere than the mouse. second must lie in 0..maximum.
    void releaseAt(int second);

    // Forgets a move by the keys that has not been released yet: no release
    // comes for it. For when the program sets the position itself.
    void dropKeyMove();

    // Paints `colour` behind the groove and the handle itself, where the
    // parent's background showed, so that a new position repaints the slider
    // alone rather than its parent too. Its top and bottom rows, which the
    // groove and the handle never reach, it leaves to whatever lies beneath.
    void setBackdrop(const QColor &colour);

Q_SIGNALS:
    // The user moved the slider (drag, groove click, keyboard or wheel); read
    // sliderPosition() for where it is now.
    void scroll();
    // The slider went down or up: a mouse button, any button, on it; or a
    // move by the keys or the wheel, at its first step and once the keys rest.
    void mouseDown();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void sliderChange(SliderChange change) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int valueAt(const QPoint &point) const;
    // After a key or the wheel: a step that moved the slider from `before`.
    void steppedFrom(int before);
    void keysRested();

    QTimer *m_keysRest = nullptr; // "keysRest", single-shot: releases the keys' move
    bool m_keyMove = false; // down by the keys, not released yet

    // Where the groove and the handle may paint: all but the top and bottom rows.
    QRect inner() const { return rect().adjusted(0, 1, 0, -1); }

    QColor m_backdrop;
};
