// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/colourbars.h"

#include "shell/clientarea.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>

ColourBars::ColourBars(const std::array<QLabel *, 48> &cells, QObject *parent)
    : QObject(parent)
    , m_cells(cells)
{
    for (size_t i = 0; i < m_cells.size(); ++i) {
        QLabel *cell = m_cells[i];
        if (!cell)
            continue;
        m_colours[i] = cell->palette().color(QPalette::Window);
        // Ten times a second, 48 times: a palette change each (with its event,
        // resolving and a label's full paint) costs more than the music, and so
        // do 48 widget repaints. The cell painter paints the cells in the window;
        // a cell paints itself only when it is rendered alone.
        cell->setAttribute(Qt::WA_OpaquePaintEvent);
        cell->setUpdatesEnabled(false);
        cell->installEventFilter(this);
    }
    makeCellPainter();
}

void ColourBars::makeCellPainter()
{
    QWidget *parent = nullptr;
    QRect bounds;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        if (!m_cells[i])
            continue;
        parent = m_cells[i]->parentWidget();
        bounds |= m_cells[i]->geometry();
        m_backToFront.append(i);
    }
    if (!parent)
        return;
    const QObjectList siblings = parent->children();
    std::sort(m_backToFront.begin(), m_backToFront.end(),
        [&](size_t a, size_t b) { return siblings.indexOf(m_cells[a]) < siblings.indexOf(m_cells[b]); });
    const qsizetype front = siblings.indexOf(m_cells[m_backToFront.last()]);

    m_cellPainter = new QWidget(parent);
    m_cellPainter->setObjectName(QStringLiteral("Label2_painter"));
    m_cellPainter->setGeometry(bounds);
    QRegion cells;
    for (const size_t index : std::as_const(m_backToFront))
        cells += m_cells[index]->geometry().translated(-bounds.topLeft());
    m_cellPainter->setMask(cells);
    // The mouse meets the cells and whatever lies behind, as if it were not there.
    m_cellPainter->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Opaque over the cells, which it masks itself to: nothing behind them (the
    // client area, Shape1) is painted with them, and nothing else with it.
    m_cellPainter->setAttribute(Qt::WA_OpaquePaintEvent);
    m_cellPainter->setFocusPolicy(Qt::NoFocus);
    if (auto *area = qobject_cast<ClientArea *>(parent))
        area->hideFromAccessibility(m_cellPainter);
    // Just in front of the cells, behind everything that lay in front of them.
    QWidget *nextInFront = nullptr;
    for (qsizetype j = front + 1; j < siblings.size() && !nextInFront; ++j)
        nextInFront = qobject_cast<QWidget *>(siblings[j]);
    if (nextInFront)
        m_cellPainter->stackUnder(nextInFront);
    m_cellPainter->installEventFilter(this);
    m_cellPainter->show();

    for (qsizetype j = front + 1; j < siblings.size(); ++j) {
        auto *control = qobject_cast<QWidget *>(siblings[j]);
        // Buttons count too: the pixel by which CmdNext and CmdHide reach over
        // the cells is their outline, opaque but for its rounded ends, and a
        // cell repainted under it would repaint the whole button. The ends'
        // half-transparent pixels blend the cell as it was when the button was
        // last painted.
        if (!control || !control->geometry().intersects(bounds)
            || std::none_of(m_cells.cbegin(), m_cells.cend(),
                [&](const QLabel *cell) { return cell && control->geometry().intersects(cell->geometry()); }))
            continue;
        if (control->autoFillBackground() || control->testAttribute(Qt::WA_OpaquePaintEvent)
            || qobject_cast<QAbstractScrollArea *>(control) || qobject_cast<QAbstractButton *>(control))
            m_covers.append(control);
        else // what shows through it must be painted with it, as a widget's repaint does
            m_paintsIntoWindow = false;
    }
    m_coversShown.resize(m_covers.size());
}

double ColourBars::nextUnit()
{
    // The top 53 bits as a double; std::uniform_real_distribution would give
    // other numbers with another standard library.
    return static_cast<double>(m_random() >> 11) * 0x1p-53;
}

int ColourBars::nextComponent()
{
    // Nearest whole number, halves to the even neighbour (the default rounding mode).
    return static_cast<int>(std::nearbyint(nextUnit() * 255.0));
}

QColor ColourBars::nextColour()
{
    const int red = nextComponent();
    const int green = nextComponent();
    const int blue = nextComponent();
    return QColor(red, green, blue);
}

const QRegion &ColourBars::uncovered()
{
    // Covers seldom come or go (CmdHide and CmdShow take turns): the region is
    // made again only when one does.
    bool changed = !m_uncoveredMade;
    for (qsizetype i = 0; i < m_covers.size(); ++i) {
        const bool shown = m_covers[i]->isVisible();
        changed = changed || shown != m_coversShown[i];
        m_coversShown[i] = shown;
    }
    if (changed) {
        QRegion region = m_cellPainter->mask();
        for (QWidget *front : std::as_const(m_covers)) {
            if (front->isVisible())
                region -= coveredBy(front).translated(front->pos() - m_cellPainter->pos());
        }
        m_uncovered = region;
        m_uncoveredMade = true;
        m_pieces.clear();
        for (const size_t index : std::as_const(m_backToFront)) {
            const QRect cell = m_cells[index]->geometry().translated(-m_cellPainter->pos());
            const QRegion inCell = region & cell;
            for (const QRect &rect : inCell)
                m_pieces.append({ rect, index });
        }
    }
    return m_uncovered;
}

QRegion ColourBars::coveredBy(QWidget *front)
{
    auto *button = qobject_cast<QAbstractButton *>(front);
    if (!button)
        return front->rect();
    // A button leaves a few pixels of its rectangle unpainted (the very ends of
    // its rounded outline). Masked out of the button, they belong to the cells
    // alone, and repainting them does not paint the button again.
    const QRegion overCells
        = (m_cellPainter->mask().translated(m_cellPainter->pos() - button->pos())) & button->rect();
    QImage look(button->size(), QImage::Format_ARGB32_Premultiplied);
    look.fill(Qt::transparent);
    button->render(&look, QPoint(), QRegion(), QWidget::DrawChildren);
    QRegion seeThrough;
    for (const QRect &rect : overCells) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (qAlpha(look.pixel(x, y)) == 0)
                    seeThrough += QRect(x, y, 1, 1);
            }
        }
    }
    if (!seeThrough.isEmpty())
        button->setMask(QRegion(button->rect()) - seeThrough);
    return QRegion(button->rect()) - seeThrough;
}

void ColourBars::Tick()
{
    for (QColor &colour : m_colours)
        colour = nextColour();
    if (!m_cellPainter || !m_cellPainter->isVisible())
        return;
    // A window that cannot show them now paints the new colours when it is
    // painted next.
    if (!paintIntoWindow())
        m_cellPainter->update(uncovered());
}

bool ColourBars::paintIntoWindow()
{
    QWidget *window = m_cellPainter->window();
    QBackingStore *store = window->backingStore();
    QWindow *handle = window->windowHandle();
    if (!m_paintsIntoWindow || !store || !handle || !handle->isExposed() || !window->updatesEnabled())
        return false;
    const QRegion &shown = uncovered();
    // The cells lie in the client area, which lies in the window itself: the
    // backing store's coordinates are the window's.
    const QPoint offset = m_cellPainter->mapTo(window, QPoint(0, 0));
    const QRegion region = shown.translated(offset);
    store->beginPaint(region);
    QPaintDevice *device = store->paintDevice();
    if (!device) {
        store->endPaint();
        return false;
    }
    {
        // No clip: every piece lies inside the region, and a rectangle filled
        // without a clip is a plain fill, where a clip of the region's shape
        // would cut every row of every cell against it.
        QPainter painter(device);
        for (const Piece &piece : std::as_const(m_pieces))
            painter.fillRect(piece.rect.translated(offset), m_colours[piece.cell]);
    }
    store->endPaint();
    store->flush(region, handle);
    return true;
}

void ColourBars::paintCells(const QRegion &region)
{
    const QRect bounds = region.boundingRect();
    std::optional<QPainter> painter; // none for a repaint that misses the cells
    for (const size_t index : m_backToFront) {
        const QLabel *cell = m_cells[index];
        if (cell->isHidden()) // not isVisible(): a window is also rendered before it is shown
            continue;
        const QRect rect = cell->geometry().translated(-m_cellPainter->pos());
        if (!rect.intersects(bounds))
            continue;
        if (!painter)
            painter.emplace(m_cellPainter);
        painter->fillRect(rect, m_colours[index]);
    }
}

bool ColourBars::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    const QRegion &region = static_cast<QPaintEvent *>(event)->region();
    if (watched == m_cellPainter) {
        paintCells(region);
        return true;
    }
    const auto cell = std::find(m_cells.cbegin(), m_cells.cend(), watched);
    if (cell == m_cells.cend())
        return QObject::eventFilter(watched, event);
    QPainter painter(*cell);
    painter.fillRect(region.boundingRect(), m_colours[size_t(cell - m_cells.cbegin())]);
    return true;
}
