#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QRegion>
#include <array>
#include <random>

class QLabel;
class QWidget;

// Timer1's tick: the 48 colour cells Label2(0..47) take new random colours,
// cell 0 first. The random sequence is never seeded, so every launch shows the
// same colours in the same order. Form1 builds, places and first colours the
// cells; from then on this paints them.
//
// Threads: UI thread only.
class ColourBars : public QObject
{
    Q_OBJECT
public:
    explicit ColourBars(const std::array<QLabel *, 48> &cells, QObject *parent = nullptr);

    // The next colour of the sequence: red, green and blue drawn in this order.
    QColor nextColour();

    // The colour that cell `index` shows: as laid out until the first tick.
    QColor colour(int index) const { return m_colours.at(size_t(index)); }

public Q_SLOTS:
    void Tick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A number uniform in [0, 1), the same on every platform.
    double nextUnit();
    int nextComponent();
    // The part of the cell that no control in front of it paints over.
    QRegion uncovered(size_t index);

    std::array<QLabel *, 48> m_cells;
    std::array<QColor, 48> m_colours;
    // Per cell, the controls in front of it that overlap it and paint every
    // pixel of their own; found once, as the controls never move.
    std::array<QList<QWidget *>, 48> m_covers;
    bool m_coversFound = false;
    // The last uncovered region of each cell, and which of its covers were shown then.
    std::array<QRegion, 48> m_uncovered;
    std::array<quint64, 48> m_shownCovers {};
    std::mt19937_64 m_random; // default seed: the same sequence every launch
};
