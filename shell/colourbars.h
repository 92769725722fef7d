// SPDX-License-Identifier: GPL-3.0-or-later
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
// The cells share one parent. They stay in place as controls of their own (for
// the mouse, the stacking order, their names), but one widget lying just in
// front of them paints all of them, opaque and masked to the cells, whenever
// the window is painted.
//
// A tick, ten times a second while a song plays, goes around the widgets'
// repaint: it fills the part of each cell that no control in front covers
// straight into the window's backing store, a plain rectangle fill each, and
// flushes just that, with none of the region and sibling bookkeeping of a
// widget's repaint. Nothing behind or in front of the cells is painted again,
// and the cell painter, painting the same colours whenever the window is
// painted, shows what the tick showed.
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
    void makeCellPainter();
    void paintCells(const QRegion &region);
    // The part of the cells that no control in front of them paints over, in
    // the cell painter's coordinates: what a tick repaints.
    const QRegion &uncovered();
    // What a control in front hides of the cells, in its own coordinates.
    QRegion coveredBy(QWidget *front);
    // Fills the uncovered cells in the window's backing store and shows them;
    // false when the window cannot be painted now (not shown, not exposed).
    bool paintIntoWindow();

    std::array<QLabel *, 48> m_cells;
    std::array<QColor, 48> m_colours;
    // The cells' indices from the back to the front: neighbours overlap, and
    // the one in front paints the shared pixels.
    QList<size_t> m_backToFront;
    QWidget *m_cellPainter = nullptr;
    // The controls in front of the cells that overlap them and paint every
    // pixel of their own; found once, as the controls never move.
    QList<QWidget *> m_covers;
    // The uncovered region in the cell painter's coordinates, and which of the
    // covers were shown when it was made.
    QRegion m_uncovered;
    QList<bool> m_coversShown;
    bool m_uncoveredMade = false;
    // The uncovered region cut into rectangles, each inside one cell, from the
    // back to the front (a cell's shared edge is filled again by the one in
    // front), in the cell painter's coordinates; made with m_uncovered.
    struct Piece
    {
        QRect rect;
        size_t cell;
    };
    QList<Piece> m_pieces;
    // Whether a tick fills the cells straight into the backing store: not when
    // a control in front lets them show through it, which would have to be
    // painted over them again.
    bool m_paintsIntoWindow = true;
    std::mt19937_64 m_random; // default seed: the same sequence every launch
};
