#include "shell/colourbars.h"

#include <QLabel>
#include <cmath>

ColourBars::ColourBars(const std::array<QLabel *, 48> &cells, QObject *parent)
    : QObject(parent)
    , m_cells(cells)
{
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

QColor ColourBars::cellColour(const QLabel *cell)
{
    return cell->palette().color(QPalette::Window);
}

void ColourBars::setCellColour(QLabel *cell, const QColor &colour)
{
    // A palette change repaints this cell alone.
    QPalette palette = cell->palette();
    palette.setColor(QPalette::Window, colour);
    cell->setPalette(palette);
}

void ColourBars::Tick()
{
    for (QLabel *cell : m_cells)
        setCellColour(cell, nextColour());
}
