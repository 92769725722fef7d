// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for Orvatune's window: the same 60-odd controls of the same kinds at
// the same places, with the same fonts, menus and colours, and nothing else: no
// pictures, no engine, no handlers. Whatever Orvatune costs above this window at
// start-up and in memory is its own doing; the speed table measures against it.
//
// With --ticks it also does what the playing window must do and no more: ten
// times a second new colours for the 48 cells, painted by one opaque widget
// masked to them in one repaint; once a second the next elapsed second, the
// slider a step on and the time panel's text. That is the floor for the
// window's own CPU while a song plays.
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QTableView>
#include <cmath>
#include <random>

namespace {

// Twips become pixels at 15 to 1, each of the four values rounded by itself. The strips step by
// less than a cell's size: cells 360 apart and 375 wide land 24 px apart and 25 px wide, so
// neighbours share one pixel.
QRect twips(int left, int top, int width, int height)
{
    const auto px = [](int t) { return int(std::lround(t / 15.0)); };
    return QRect(px(left), px(top), px(width), px(height));
}

// The family is only a request: the substitutions main registers decide what stands in where it is
// not installed. Sizes are fractional, hence setPointSizeF.
QFont bold(const char *family, qreal points, bool underline = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setBold(true);
    font.setUnderline(underline);
    return font;
}

// Hands the control back with its own type, so a caller can create, place and keep it in one
// expression. The place counts from the parent's corner, and no layout moves it later.
template <typename Control> Control *place(Control *control, int left, int top, int width, int height)
{
    control->setGeometry(twips(left, top, width, height));
    return control;
}

// Changes one role in a copy of the widget's palette and leaves the others as they were. Children
// without a colour of their own for that role inherit it.
void colour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QLabel *label(QWidget *parent, const char *text, int left, int top, int width, int height, const QColor &ink,
    const QFont &font)
{
    auto *control = place(new QLabel(QString::fromLatin1(text), parent), left, top, width, height);
    colour(control, QPalette::WindowText, ink);
    control->setFont(font);
    return control;
}

// One opaque widget masked to the cells paints them all.
class CellPainter : public QWidget
{
public:
    // Takes the cells in the parent's coordinates. The geometry must be set first, because pos()
    // then gives the shift into the widget's own coordinates for both the rectangles and the mask.
    CellPainter(const QList<QRect> &cells, QWidget *parent)
        : QWidget(parent)
    {
        QRegion region;
        for (const QRect &cell : cells)
            region += cell;
        setGeometry(region.boundingRect());
        for (const QRect &cell : cells)
            m_cells.append(cell.translated(-pos()));
        setMask(region.translated(-pos()));
        // Qt no longer clears the background before a paint, so paintEvent must fill every pixel
        // inside the mask. It does, since the mask is the union of the same cells.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // One colour for each cell: paintEvent uses one index for both lists, so their sizes must
        // stay equal.
        m_colours.resize(cells.size());
        tick();
    }
    // Only picks new colours; the caller must ask for the repaint. The generator keeps its default
    // seed, so every run shows the same sequence.
    void tick()
    {
        for (QColor &colour : m_colours)
            colour = QColor(int(m_random() % 256), int(m_random() % 256), int(m_random() % 256));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (qsizetype i = 0; i < m_cells.size(); ++i)
            painter.fillRect(m_cells[i], m_colours[i]);
    }

private:
    QList<QRect> m_cells;
    QList<QColor> m_colours;
    std::mt19937 m_random;
};

} // namespace

// Siblings made later lie above earlier ones, so the order of creation below is also the stacking
// order.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor window"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Add Playlist"));
    file->addAction(QStringLiteral("Delete Playlist"));
    file->addSeparator();
    file->addAction(QStringLiteral("Exit"));
    window.menuBar()->addAction(QStringLiteral("&About"));

    auto *client = new QWidget;
    // Without this a child widget leaves its background unpainted and the black would not show.
    client->setAutoFillBackground(true);
    colour(client, QPalette::Window, Qt::black);
    QFont plain(QStringLiteral("MS Sans Serif"));
    plain.setPointSizeF(8.25);
    client->setFont(plain);
    window.setCentralWidget(client);

    auto *shape = place(new QFrame(client), 8640, 0, 2295, 6420);
    shape->setAutoFillBackground(true);
    colour(shape, QPalette::Window, QColor(192, 0, 0));

    // The 48 cells in their three strips; their colours do not matter here.
    QList<QRect> cells;
    // Keeps each label's pixel rectangle for CellPainter. The hue advances 37 degrees a cell and
    // wraps at 360: cell 10 gets 370 % 360 = 10.
    const auto cell = [&](int left, int top, int width, int height, int n) {
        auto *c = place(new QLabel(client), left, top, width, height);
        cells.append(c->geometry());
        c->setAutoFillBackground(true);
        colour(c, QPalette::Window, QColor::fromHsv((n * 37) % 360, 255, 255));
    };
    int n = 0;
    for (int i = 0; i < 23; ++i)
        cell(360 * i, 5520, 375, 255, n++);
    for (int i = 0; i < 8; ++i)
        cell(8280, 4560 + 240 * i, 375, 255, n++);
    // The first cell is a short one at the top, the next eight run from 120 to 1800 and the last
    // eight from 2640 to 4320. The gap between them holds the narrow >> and << buttons placed at
    // 2040.
    for (int i = 0; i < 17; ++i)
        cell(8400,
            i == 0       ? 0
                : i <= 8 ? 120 + 240 * (i - 1)
                         : 2640 + 240 * (i - 9),
            255, i == 0 ? 135 : 255, n++);

    const QColor cyan(0, 255, 255);
    label(client, "Playlists", 9360, 120, 705, 195, QColor(255, 255, 0), bold("MS Sans Serif", 8.25, true));
    label(client, "", 2760, 5880, 480, 405, Qt::red, bold("Comic Sans MS", 14.25, true));
    label(client, "Current Song:", 600, 5880, 1935, 405, Qt::white, bold("Comic Sans MS", 14.25));
    label(client, "00", 840, 840, 345, 360, cyan, bold("MS Sans Serif", 13.5));
    label(client, ":", 1200, 840, 105, 360, cyan, bold("MS Sans Serif", 13.5));
    QLabel *seconds = label(client, "00", 1320, 840, 345, 360, cyan, bold("MS Sans Serif", 13.5));
    label(client, "Length :", 6720, 960, 855, 255, cyan, bold("MS Sans Serif", 9.75));
    label(client, "00:00", 7560, 960, 555, 240, cyan, bold("MS Sans Serif", 9.75));

    place(new QListWidget(client), 8760, 360, 2055, 5745);

    const char *captions[] = { "Add Song", "Next", "Delete Song", "Play", "Stop", "Pause", "Previous" };
    // Paired with the captions by index, not sorted from left to right: Next is second in the list
    // but stands last, at 7200.
    const int lefts[] = { 0, 7200, 1200, 2400, 3600, 4800, 6000 };
    for (int i = 0; i < 7; ++i) {
        auto *button
            = place(new QPushButton(QString::fromLatin1(captions[i]), client), lefts[i], 0, 1215, 855);
        button->setFont(bold("MS Sans Serif", 8.25));
        button->setEnabled(false);
    }

    auto *songs = place(new QTableView(client), 0, 1200, 8415, 4320);
    // The view does not own its model, so the parent given here is what deletes it.
    auto *model = new QStandardItemModel(0, 2, songs);
    model->setHorizontalHeaderLabels({ QStringLiteral("Song"), QStringLiteral("Path") });
    songs->setModel(model);
    songs->setShowGrid(false);
    songs->verticalHeader()->hide();
    // Sections exist only once the model is set. The table is 561 px wide, so each column gets
    // 280.
    songs->horizontalHeader()->resizeSection(0, songs->width() / 2);
    songs->horizontalHeader()->resizeSection(1, songs->width() / 2);
    colour(songs, QPalette::Text, QColor(192, 0, 0));
    colour(songs, QPalette::Base, QColor(255, 192, 192));

    for (const char *caption : { ">>", "<<" }) {
        auto *button = place(new QPushButton(QString::fromLatin1(caption), client), 8400, 2040, 255, 615);
        button->setFont(bold("MS Sans Serif", 8.25));
        // Both buttons share one place, and only << is shown.
        button->setVisible(caption[0] == '<');
    }

    auto *status = place(new QStatusBar(client), 0, 6390, 10935, 255);
    status->setSizeGripEnabled(false);
    status->setAutoFillBackground(true);
    // Setting a role to the colour it already has is not idle: it marks the role as set, and a set
    // role is not inherited from the parent.
    QPalette own = QApplication::palette(status);
    for (const QPalette::ColorRole role : { QPalette::Window, QPalette::WindowText })
        own.setColor(role, own.color(role)); // the toolkit's colours, not the black client's
    status->setPalette(own);
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    QLabel *time = nullptr;
    for (const QString &text : { locale.toString(now.date(), QLocale::ShortFormat),
             locale.toString(now.time(), QLocale::ShortFormat) }) {
        // After the loop `time` points at the last panel made, the one with the time, which the
        // one-second timer rewrites.
        auto *panel = time = new QLabel(text, status);
        panel->setFixedWidth(96);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addWidget(panel);
    }

    auto *slider = place(new QSlider(Qt::Horizontal, client), 2040, 840, 4335, 375);
    slider->setMaximum(1);

    QTimer cellTimer;
    QTimer secondTimer;
    if (argc > 1 && qstrcmp(argv[1], "--ticks") == 0) {
        // Made after the other controls and before the window is shown, so it appears with the
        // window and covers the coloured labels.
        auto *painter = new CellPainter(cells, client);
        // A slider clamps its value to the maximum, so the one-second steps stop at 180.
        slider->setMaximum(180);
        QObject::connect(&cellTimer, &QTimer::timeout, painter, [painter] {
            painter->tick();
            // repaint() paints at once, where update() could merge several requests into one
            // paint.
            painter->repaint();
        });
        // The label's text is itself the counter: "59" gives 60 % 60 = 0, shown as "00", and the
        // minutes stay put. `locale` is held by reference, which holds because main's locals
        // outlive exec().
        QObject::connect(&secondTimer, &QTimer::timeout, seconds, [seconds, slider, time, &locale] {
            seconds->setText(
                QString::number((seconds->text().toInt() + 1) % 60).rightJustified(2, QLatin1Char('0')));
            slider->setValue(slider->value() + 1);
            time->setText(locale.toString(QTime::currentTime(), QLocale::ShortFormat));
        });
        cellTimer.start(100);
        secondTimer.start(1000);
    }

    // The client is fixed at 729 by 443 px, and the layout constraint then holds the window to
    // that plus its menu bar.
    client->setFixedSize(twips(0, 0, 10935, 6645).size());
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (const QScreen *screen = window.screen())
        window.move(screen->availableGeometry().center() - QPoint(window.width() / 2, window.height() / 2));
    window.show();
    return app.exec();
}
