// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/clientarea.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A plain widget surface that sizes its labels, draws its picture and filters its accessibility
// tree by hand. Qt asks the factory for an interface, which stores no list: it filters the area's
// children afresh at each query, by a dynamic property set on the child itself. Label fitting
// starts in event(), which compares each registered label with the text it was last sized for.
class ClientAreaAccessible : public QAccessibleWidget
{
public:
    explicit ClientAreaAccessible(ClientArea *area)
        : QAccessibleWidget(area, QAccessible::Client)
    {
    }

    int childCount() const override { return int(shownChildren().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // An object that is not a widget casts to null, which the list never holds, so it gives -1
        // as a filtered-out child does.
        return int(shownChildren().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    // The one source of order for childCount(), child() and indexOfChild(), so their indices
    // agree. Hidden widgets stay in; separate windows parented here do not.
    QList<QWidget *> shownChildren() const
    {
        const auto *area = static_cast<const ClientArea *>(widget());
        QList<QWidget *> children;
        for (QObject *object : area->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !ClientArea::isHiddenFromAccessibility(child))
                children.append(child);
        }
        return children;
    }
};

QAccessibleInterface *clientAreaAccessible(const QString &className, QObject *object)
{
    // The cast below rests on this name check; null lets Qt go on to other factories.
    if (className == QLatin1String("ClientArea"))
        return new ClientAreaAccessible(static_cast<ClientArea *>(object));
    return nullptr;
}

} // namespace

ClientArea::ClientArea(QWidget *parent)
    : QWidget(parent)
{
    // The factory list belongs to the whole process, so a static initialiser adds to it once,
    // however many areas are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(clientAreaAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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

namespace {
const char *const hiddenFromAccessibility = "orvatuneHiddenFromAccessibility";
}

void ClientArea::hideFromAccessibility(QWidget *child)
{
    child->setProperty(hiddenFromAccessibility, true);
}

bool ClientArea::isHiddenFromAccessibility(const QObject *child)
{
    // A child never marked has an invalid property, which reads as false.
    return child->property(hiddenFromAccessibility).toBool();
}

void ClientArea::keepSizedToText(QLabel *label)
{
    SizedLabel sized;
    sized.label = label;
    sized.text = label->text();
    m_sizedLabels.append(sized);
}

bool ClientArea::event(QEvent *event)
{
    // A label whose text changed asks its parent for a new layout; there is no
    // layout here, so the labels that size themselves to their text do it now.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fitLabelsToText();
    return QWidget::event(event);
}

namespace {
// More than the minutes and seconds that the clock shows in an hour and a half.
constexpr qsizetype maxWidthsKept = 256;
} // namespace

void ClientArea::fitLabelsToText()
{
    for (SizedLabel &sized : m_sizedLabels) {
        QLabel *label = sized.label;
        if (!label || label->text() == sized.text)
            continue;
        sized.text = label->text();
        // The width follows the text; the laid-out height keeps the text's
        // baseline where it was. The clock's labels come back to the same
        // few texts every minute: each is measured once, and a label that
        // keeps its width is not resized (which would make the window work
        // out again which of its controls paint over which). A label of ever
        // new texts (the song's title) starts again when it has measured many.
        if (sized.font != label->font() || sized.margins != label->contentsMargins()
            || sized.widths.size() >= maxWidthsKept) {
            sized.widths.clear();
            sized.font = label->font();
            sized.margins = label->contentsMargins();
        }
        auto width = sized.widths.constFind(sized.text);
        if (width == sized.widths.cend())
            width = sized.widths.insert(sized.text, label->sizeHint().width());
        if (*width != label->width())
            label->resize(*width, label->height());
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
    // Accepted, the release does not travel on to the parent widget.
    event->accept();
    Q_EMIT mouseUp(event->button(), event->modifiers(), event->globalPosition().toPoint());
}
