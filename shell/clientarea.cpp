#include "shell/clientarea.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

ClientArea::ClientArea(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

void ClientArea::setBackgroundPicture(const QIcon &picture, const QSize &size)
{
    m_picture = picture;
    m_pictureSize = size;
    update(QRect(QPoint(0, 0), size));
}

void ClientArea::keepSizedToText(QLabel *label)
{
    m_sizedTexts.insert(label, label->text());
    connect(label, &QObject::destroyed, this, [this, label] { m_sizedTexts.remove(label); });
}

bool ClientArea::event(QEvent *event)
{
    // A label whose text changed asks its parent for a new layout; there is no
    // layout here, so the labels that size themselves to their text do it now.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fitLabelsToText();
    return QWidget::event(event);
}

void ClientArea::fitLabelsToText()
{
    for (auto it = m_sizedTexts.begin(); it != m_sizedTexts.end(); ++it) {
        if (it.key()->text() == it.value())
            continue;
        it.value() = it.key()->text();
        it.key()->adjustSize();
    }
}

void ClientArea::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    m_picture.paint(&painter, QRect(QPoint(0, 0), m_pictureSize));
}

void ClientArea::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT mouseUp(event->button(), event->modifiers(), event->globalPosition().toPoint());
}
