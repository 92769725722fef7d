// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSlider>

// The seek slider: a horizontal slider in whole seconds that tells apart what
// the user does (scroll, mouseDown, mouseUp) from positions the program sets.
// A press on the groove jumps to the second under the pointer, then behaves as
// a drag from there. The shown value always lies within 0..maximum.
//
// Threads: UI thread only.
class SeekSlider : public QSlider
{
    Q_OBJECT
public:
    explicit SeekSlider(QWidget *parent = nullptr);

    // What a press, a drag to second and a release do, for commands that come
    // from elsewhere than the mouse. second must lie in 0..maximum.
    void releaseAt(int second);

Q_SIGNALS:
    // The user moved the slider (drag, groove click, keyboard or wheel); read
    // sliderPosition() for where it is now.
    void scroll();
    // A mouse button went down or up on the slider, any button.
    void mouseDown();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void sliderChange(SliderChange change) override;

private:
    int valueAt(const QPoint &point) const;
};
