#pragma once

#include <QColor>
#include <QObject>
#include <array>
#include <random>

class QLabel;

// Timer1's tick: the 48 colour cells Label2(0..47) take new random colours,
// cell 0 first. The random sequence is never seeded, so every launch shows the
// same colours in the same order. Form1 builds and places the cells; this only
// colours them.
//
// Threads: UI thread only.
class ColourBars : public QObject
{
    Q_OBJECT
public:
    explicit ColourBars(const std::array<QLabel *, 48> &cells, QObject *parent = nullptr);

    // The next colour of the sequence: red, green and blue drawn in this order.
    QColor nextColour();

    // A cell's colour as it shows it.
    static QColor cellColour(const QLabel *cell);
    static void setCellColour(QLabel *cell, const QColor &colour);

public Q_SLOTS:
    void Tick();

private:
    // A number uniform in [0, 1), the same on every platform.
    double nextUnit();
    int nextComponent();

    std::array<QLabel *, 48> m_cells;
    std::mt19937_64 m_random; // default seed: the same sequence every launch
};
