// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/seekslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWheelEvent>
#include <utility>

SeekSlider::SeekSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_keysRest(new QTimer(this))
{
    setMinimum(0);
    setMaximum(1);
    setTracking(true);
    connect(this, &QAbstractSlider::sliderMoved, this, &SeekSlider::scroll);
    m_keysRest->setObjectName(QStringLiteral("keysRest"));
    m_keysRest->setSingleShot(true);
    m_keysRest->setInterval(keysRestMs);
    connect(m_keysRest, &QTimer::timeout, this, &SeekSlider::keysRested);
}

void SeekSlider::setBackdrop(const QColor &colour)
{
    m_backdrop = colour;
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid());
    if (colour.isValid())
        setMask(inner());
    else
        clearMask();
    update();
}

bool SeekSlider::event(QEvent *event)
{
    const bool handled = QSlider::event(event);
    // The style's polish takes the attribute away from every widget it polishes.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) && m_backdrop.isValid())
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void SeekSlider::paintEvent(QPaintEvent *event)
{
    if (m_backdrop.isValid()) {
        QPainter painter(this);
        painter.fillRect(event->rect(), m_backdrop);
    }
    QSlider::paintEvent(event);
}

void SeekSlider::resizeEvent(QResizeEvent *event)
{
    QSlider::resizeEvent(event);
    if (m_backdrop.isValid())
        setMask(inner());
}

void SeekSlider::releaseAt(int second)
{
    dropKeyMove();
    Q_EMIT mouseDown();
    setSliderPosition(second);
    Q_EMIT scroll();
    Q_EMIT mouseUp();
}

int SeekSlider::valueAt(const QPoint &point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    const int offset = point.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, qMax(span, 1), option.upsideDown);
}

void SeekSlider::dropKeyMove()
{
    m_keysRest->stop();
    m_keyMove = false;
}

void SeekSlider::mousePressEvent(QMouseEvent *event)
{
    // A press while the keys' move waits for its release takes it over: the
    // mouse's release seeks.
    dropKeyMove();
    Q_EMIT mouseDown();
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle::SubControl hit
        = style()->hitTestComplexControl(QStyle::CC_Slider, &option, event->position().toPoint(), this);
    if (hit == QStyle::SC_SliderHandle) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Groove: jump to the second under the pointer, then let the press land on
    // the handle there, so that it turns into a drag.
    setSliderPosition(valueAt(event->position().toPoint()));
    Q_EMIT scroll();
    QSlider::mousePressEvent(event);
}

void SeekSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    Q_EMIT mouseUp();
}

void SeekSlider::keyPressEvent(QKeyEvent *event)
{
    const int before = value();
    QSlider::keyPressEvent(event);
    steppedFrom(before);
}

void SeekSlider::wheelEvent(QWheelEvent *event)
{
    const int before = value();
    QSlider::wheelEvent(event);
    steppedFrom(before);
}

void SeekSlider::steppedFrom(int before)
{
    if (value() == before)
        return;
    // Held down by the mouse, the step is a part of its drag.
    const bool held = isSliderDown();
    if (!held && !std::exchange(m_keyMove, true))
        Q_EMIT mouseDown();
    Q_EMIT scroll();
    if (m_keyMove)
        m_keysRest->start();
}

void SeekSlider::keysRested()
{
    // Its timeout may also be raised while it still runs: one release all the same.
    m_keysRest->stop();
    if (std::exchange(m_keyMove, false))
        Q_EMIT mouseUp();
}

void SeekSlider::sliderChange(SliderChange change)
{
    if (change != SliderValueChange) {
        QSlider::sliderChange(change);
        return;
    }
    // A new position repaints the groove and the handle, which lie centred and
    // never reach the slider's top and bottom rows: those lie under the buttons
    // above and over the song list below, which would be painted again with the
    // slider every second.
    update(inner());
}
