#include "shell/colourbars.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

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
        // resolving and a label's full paint) costs more than the music. The
        // cells are painted here instead, one filled rectangle each.
        cell->setAttribute(Qt::WA_OpaquePaintEvent);
        cell->installEventFilter(this);
    }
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

QRegion ColourBars::uncovered(size_t index)
{
    QLabel *cell = m_cells[index];
    if (!m_coversFound) {
        m_coversFound = true;
        for (size_t i = 0; i < m_cells.size(); ++i) {
            if (!m_cells[i] || !m_cells[i]->parentWidget())
                continue;
            const QObjectList siblings = m_cells[i]->parentWidget()->children();
            for (qsizetype j = siblings.indexOf(m_cells[i]) + 1; j < siblings.size(); ++j) {
                auto *front = qobject_cast<QWidget *>(siblings[j]);
                // Buttons are left out: their rounded corners let the cell show through.
                if (front && front->geometry().intersects(m_cells[i]->geometry())
                    && (front->autoFillBackground() || front->testAttribute(Qt::WA_OpaquePaintEvent)
                        || qobject_cast<QAbstractScrollArea *>(front)))
                    m_covers[i].append(front);
            }
        }
    }
    // Covers seldom come or go: the region is made again only when one does.
    const QList<QWidget *> &covers = m_covers[index];
    quint64 shown = 1; // the lowest bit marks "computed"
    for (qsizetype i = 0; i < covers.size() && i < 63; ++i) {
        if (covers[i]->isVisible())
            shown |= quint64(2) << i;
    }
    if (shown != m_shownCovers[index]) {
        QRegion region(cell->rect());
        for (const QWidget *front : covers) {
            if (front->isVisible())
                region -= front->geometry().translated(-cell->pos());
        }
        m_uncovered[index] = region;
        m_shownCovers[index] = shown;
    }
    return m_uncovered[index];
}

void ColourBars::Tick()
{
    for (size_t i = 0; i < m_cells.size(); ++i) {
        m_colours[i] = nextColour();
        // This cell alone, where it shows; the repaints of one tick go out together.
        if (m_cells[i] && m_cells[i]->isVisible())
            m_cells[i]->update(uncovered(i));
    }
}

bool ColourBars::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    const auto cell = std::find(m_cells.cbegin(), m_cells.cend(), watched);
    if (cell == m_cells.cend())
        return QObject::eventFilter(watched, event);
    QPainter painter(*cell);
    painter.fillRect(static_cast<QPaintEvent *>(event)->rect(), m_colours[size_t(cell - m_cells.cbegin())]);
    return true;
}
