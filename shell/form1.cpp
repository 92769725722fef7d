// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/form1.h"

#include "engine/device/mediadevice.h"
#include "playback/elapsedclock.h"
#include "playback/transport.h"
#include "playlists/droppedfiles.h"
#include "playlists/library.h"
#include "playlists/playlistlist.h"
#include "playlists/playlistworker.h"
#include "shell/clientarea.h"
#include "shell/colourbars.h"
#include "shell/frmabout.h"
#include "shell/keycommands.h"
#include "shell/mpris/mpris.h"
#include "shell/playlistfolder.h"
#include "shell/remotecontrol.h"
#include "shell/statusclock.h"
#include "shell/taskbarhint.h"
#include "ui/droptarget.h"
#include "ui/filedialogchooser.h"
#include "ui/messageboxmessenger.h"
#include "ui/picturebutton.h"
#include "ui/pictures.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"
#include "ui/twips.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace {

// The client area as laid out, and where it ends with the playlist panel cut off
// (the right edge of the CmdHide/CmdShow button).
constexpr int clientWidth = 10935;
constexpr int clientHeight = 6645;
constexpr int clientWidthPanelHidden = 8655;
constexpr int statusBarHeight = 255;
constexpr int statusPanelWidth = 1440;

const QColor cyan(0, 255, 255);
const QColor white(255, 255, 255);
const QColor red(255, 0, 0);
const QColor yellow(255, 255, 0);
const QColor darkRed(192, 0, 0);
const QColor lightPink(255, 192, 192);

QFont boldFont(const QString &family, qreal points, bool underline)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(true);
    font.setUnderline(underline);
    return font;
}

QFont sansSerif(qreal points, bool underline = false)
{
    return boldFont(QStringLiteral("MS Sans Serif"), points, underline);
}

QFont comic(qreal points, bool underline = false)
{
    return boldFont(QStringLiteral("Comic Sans MS"), points, underline);
}

template <typename Control>
Control *place(Control *control, const QString &name, int left, int top, int width, int height)
{
    control->setObjectName(name);
    control->setGeometry(Twips::rect(left, top, width, height));
    // A mouse release over a control stays with it; only the window's own
    // background pops up the File menu.
    control->setAttribute(Qt::WA_NoMousePropagation);
    return control;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, int left, int top, int width,
    int height, const QColor &colour, const QFont &font)
{
    auto *control = place(new QLabel(text, parent), name, left, top, width, height);
    // LblSong shows a title from a playlist file; as rich text a title such as
    // <img src=/dev/zero> would make the label read that file.
    control->setTextFormat(Qt::PlainText);
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
    control->setFont(font);
    return control;
}

// A clock label changes its text every second: it paints its own black behind
// the text, so the client area is not painted with it, and keeps its top row,
// which lies under the buttons above, out of its text's repaint. The margins
// are even above and below, so the text stays where it was.
void repaintsOnlyItself(QLabel *label)
{
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::black);
    label->setPalette(palette);
    label->setContentsMargins(0, 1, 0, 1);
}

// Half of a whole width, a half going to the even neighbour.
int halfRoundedToEven(int whole)
{
    const int half = whole / 2;
    return (whole % 2 == 0 || half % 2 == 0) ? half : half + 1;
}

struct Cell
{
    int index;
    int left;
    int top;
    int width;
    int height;
    QColor colour;
};

// The 48 colour cells in three strips, with their colours as laid out.
QList<Cell> colourCells()
{
    const QList<QColor> nine { red, QColor(0, 0, 255), yellow, QColor(255, 0, 255), white, QColor(128, 64, 0),
        QColor(0, 255, 0), QColor(255, 128, 0), cyan };
    QList<Cell> cells;

    const int bottomIndices[]
        = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 16, 15, 14, 13, 12, 11, 10, 9, 26, 25, 24, 23, 22 };
    for (int i = 0; i < 23; ++i)
        cells.append({ bottomIndices[i], 360 * i, 5520, 375, 255, nine.at(i % 9) });

    const int innerIndices[] = { 20, 21, 42, 43, 44, 45, 46, 47 };
    const QColor innerColours[]
        = { nine.at(6), nine.at(5), yellow, QColor(128, 255, 255), red, nine.at(1), yellow, nine.at(3) };
    for (int i = 0; i < 8; ++i)
        cells.append({ innerIndices[i], 8280, 4560 + 240 * i, 375, 255, innerColours[i] });

    // The outer column runs through the nine colours backwards from brown, with
    // a gap where the CmdHide/CmdShow button lies.
    const int outerIndices[] = { 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 18, 19 };
    for (int i = 0; i < 17; ++i) {
        const int top = i == 0 ? 0 : i <= 8 ? 120 + 240 * (i - 1) : 2640 + 240 * (i - 9);
        const QColor colour = nine.at(((5 - i) % 9 + 9) % 9);
        cells.append({ outerIndices[i], 8400, top, 255, i == 0 ? 135 : 255, colour });
    }
    return cells;
}

} // namespace

Form1::Form1(MediaDevice *device, const QString &playlistFolder, Services services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(services)
{
    Q_INIT_RESOURCE(resources);
    if (!m_services.messenger) {
        m_ownMessenger = std::make_unique<MessageBoxMessenger>();
        m_services.messenger = m_ownMessenger.get();
    }
    if (!m_services.songChooser) {
        m_ownSongChooser = std::make_unique<FileDialogChooser>();
        m_services.songChooser = m_ownSongChooser.get();
    }
    if (!m_services.playlistWorker) {
        m_ownPlaylistWorker = std::make_unique<PlaylistWorker>();
        m_services.playlistWorker = m_ownPlaylistWorker.get();
    }
    m_controls.MMC = device;
    m_controls.playlistFolder = playlistFolder;

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvatune"));
    const QIcon programIcon = Pictures::icon(QStringLiteral("orvatune"));
    setWindowIcon(programIcon);
    // A fixed dialog frame: a close box, no minimize or maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    m_client = new ClientArea(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setBackgroundPicture(programIcon, QSize(32, 32));
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPointSizeF(8.25);
    m_client->setFont(formFont);
    setCentralWidget(m_client);
    connect(m_client, &ClientArea::mouseUp, this,
        [this](Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint &globalPosition) {
            onMouseUp(button, globalPosition);
        });

    buildMenus();
    buildControls();

    // The window takes the size of its menu bar and client area and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_client->setFixedHeight(Twips::toPixels(clientHeight));
    setClientWidth(clientWidth);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    SetupIcons();
    loadSteps();
    makeHandlers();
    TaskbarHint::skipTaskbar(this);
}

Form1::~Form1() = default;

QString Form1::defaultPlaylistFolder()
{
    return PlaylistFolder::locate(QCoreApplication::applicationDirPath());
}

void Form1::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    m_controls.File = bar->addMenu(tr("File"));
    m_controls.File->setObjectName(QStringLiteral("File"));
    // The menu shows each item's key beside its caption.
    m_controls.AddPls = m_controls.File->addAction(tr("Add Playlist"));
    m_controls.AddPls->setObjectName(QStringLiteral("AddPls"));
    m_controls.AddPls->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    m_controls.DelPls = m_controls.File->addAction(tr("Delete Playlist"));
    m_controls.DelPls->setObjectName(QStringLiteral("DelPls"));
    // Two modifiers: the playlist is deleted without a question.
    m_controls.DelPls->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    m_controls.File->addSeparator()->setObjectName(QStringLiteral("Sep1"));
    m_controls.Exit = m_controls.File->addAction(tr("Exit"));
    m_controls.Exit->setObjectName(QStringLiteral("Exit"));
    // The menu shows the first; Ctrl+W too, as the window is the program.
    m_controls.Exit->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W) });
    // A menu without items: choosing it on the bar runs the command at once.
    m_controls.About = bar->addAction(tr("&About"));
    m_controls.About->setObjectName(QStringLiteral("About"));
}

void Form1::buildControls()
{
    Controls &c = m_controls;
    QWidget *client = m_client;

    // Built from the back to the front: each control lies in front of those
    // built before it.
    c.Shape1 = new QFrame(client);
    c.Shape1->setObjectName(QStringLiteral("Shape1"));
    c.Shape1->setGeometry(Twips::rect(8640, 0, 2295, 6420));
    c.Shape1->setFrameStyle(QFrame::NoFrame);
    c.Shape1->setAutoFillBackground(true);
    QPalette fill = c.Shape1->palette();
    fill.setColor(QPalette::Window, darkRed);
    c.Shape1->setPalette(fill);

    for (const Cell &cell : colourCells()) {
        auto *colourCell = place(new QLabel(client), QStringLiteral("Label2_") + QString::number(cell.index),
            cell.left, cell.top, cell.width, cell.height);
        colourCell->setAutoFillBackground(true);
        QPalette palette = colourCell->palette();
        palette.setColor(QPalette::Window, cell.colour);
        colourCell->setPalette(palette);
        colourCell->setFocusPolicy(Qt::NoFocus);
        m_client->hideFromAccessibility(colourCell);
        c.Label2[size_t(cell.index)] = colourCell;
    }

    c.Label1 = label(client, QStringLiteral("Label1"), tr("Playlists"), 9360, 120, 705, 195, yellow,
        sansSerif(8.25, true));
    c.LblSong
        = label(client, QStringLiteral("LblSong"), QString(), 2760, 5880, 480, 405, red, comic(14.25, true));
    c.Label3 = label(
        client, QStringLiteral("Label3"), tr("Current Song:"), 600, 5880, 1935, 405, white, comic(14.25));
    c.LblMin = label(
        client, QStringLiteral("LblMin"), QStringLiteral("00"), 840, 840, 345, 360, cyan, sansSerif(13.5));
    c.LblSep2 = label(
        client, QStringLiteral("LblSep2"), QStringLiteral(":"), 1200, 840, 105, 360, cyan, sansSerif(13.5));
    c.LblSec = label(
        client, QStringLiteral("LblSec"), QStringLiteral("00"), 1320, 840, 345, 360, cyan, sansSerif(13.5));
    c.Label7
        = label(client, QStringLiteral("Label7"), tr("Length :"), 6720, 960, 855, 255, cyan, sansSerif(9.75));
    c.LblTLen = label(client, QStringLiteral("LblTLen"), QStringLiteral("00:00"), 7560, 960, 555, 240, cyan,
        sansSerif(9.75));
    repaintsOnlyItself(c.LblMin);
    repaintsOnlyItself(c.LblSec);
    c.LblMin->setAccessibleDescription(tr("elapsed minutes"));
    c.LblSec->setAccessibleDescription(tr("elapsed seconds"));
    c.LblTLen->setAccessibleDescription(tr("track length"));
    for (QLabel *sized : { c.Label1, c.LblSong, c.Label3, c.LblMin, c.LblSec, c.LblTLen })
        m_client->keepSizedToText(sized);

    c.File1 = place(new PlaylistList(client), QStringLiteral("File1"), 8760, 360, 2055, 5745);
    c.File1->setAccessibleName(tr("Playlists"));
    c.File1->setAccessibleDescription(tr("playlists"));

    auto topButton = [&](const QString &name, const QString &caption, int left) {
        auto *button = place(new PictureButton(caption, client), name, left, 0, 1215, 855);
        button->setFont(sansSerif(8.25));
        button->setEnabled(false);
        return button;
    };
    c.CmdAdd = topButton(QStringLiteral("CmdAdd"), tr("Add Song"), 0);
    c.CmdNext = topButton(QStringLiteral("CmdNext"), tr("Next"), 7200);
    c.CmdDel = topButton(QStringLiteral("CmdDel"), tr("Delete Song"), 1200);
    c.CmdPlay = topButton(QStringLiteral("CmdPlay"), tr("Play"), 2400);
    c.CmdStop = topButton(QStringLiteral("CmdStop"), tr("Stop"), 3600);
    c.CmdPause = topButton(QStringLiteral("CmdPause"), tr("Pause"), 4800);
    c.CmdPrev = topButton(QStringLiteral("CmdPrev"), tr("Previous"), 6000);

    c.ListView1 = place(new SongList(client), QStringLiteral("ListView1"), 0, 1200, 8415, 4320);
    c.ListView1->setAccessibleName(tr("Songs"));
    c.ListView1->setAccessibleDescription(tr("songs"));
    QPalette songColours = c.ListView1->palette();
    songColours.setColor(QPalette::Text, darkRed);
    songColours.setColor(QPalette::Base, lightPink);
    c.ListView1->setPalette(songColours);

    auto panelButton = [&](const QString &name, const QString &caption) {
        auto *button = place(new QPushButton(caption, client), name, 8400, 2040, 255, 615);
        button->setFont(sansSerif(8.25));
        return button;
    };
    c.CmdShow = panelButton(QStringLiteral("CmdShow"), QStringLiteral(">>"));
    c.CmdShow->hide();
    c.CmdHide = panelButton(QStringLiteral("CmdHide"), QStringLiteral("<<"));
    // A screen reader would spell out the captions' symbols; it reads these instead.
    c.CmdShow->setAccessibleName(tr("Show playlists"));
    c.CmdHide->setAccessibleName(tr("Hide playlists"));

    m_statusClock = new StatusClock(Twips::toPixels(statusPanelWidth), client);
    c.StatusBar1 = place(m_statusClock, QStringLiteral("StatusBar1"), 0, clientHeight - statusBarHeight,
        clientWidth, statusBarHeight);

    c.StStatus = place(new SeekSlider(client), QStringLiteral("StStatus"), 2040, 840, 4335, 375);
    // Black behind it as behind every control: the slider repaints alone.
    c.StStatus->setBackdrop(Qt::black);
    c.StStatus->setAccessibleName(tr("Seek"));
    c.StStatus->setAccessibleDescription(tr("seek"));

    // Tab goes as the eye reads the window: left to right, top to bottom.
    QWidget *const tabOrder[] = { c.CmdAdd, c.CmdDel, c.CmdPlay, c.CmdStop, c.CmdPause, c.CmdPrev, c.CmdNext,
        c.StStatus, c.ListView1, c.CmdHide, c.CmdShow, c.File1 };
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    c.Timer1 = new QTimer(this);
    c.Timer1->setObjectName(QStringLiteral("Timer1"));
    c.Timer1->setInterval(100);
    c.Timer2 = new QTimer(this);
    c.Timer2->setObjectName(QStringLiteral("Timer2"));
    c.Timer2->setInterval(1000);
    c.Timer2->setTimerType(Qt::PreciseTimer);
}

void Form1::SetupIcons()
{
    // Each column is half the list's width, in the unit the list takes widths in.
    const int half = halfRoundedToEven(m_controls.ListView1->width());
    m_controls.ListView1->addColumn(QStringLiteral("SONG"), tr("Song"), half);
    m_controls.ListView1->addColumn(QStringLiteral("PATH"), tr("Path"), half);

    const QString pictures[] = { QStringLiteral("add"), QStringLiteral("delete"), QStringLiteral("play"),
        QStringLiteral("stop"), QStringLiteral("pause"), QStringLiteral("previous"), QStringLiteral("next") };
    for (const QString &picture : pictures)
        m_imageList1.append(Pictures::icon(picture));
    const auto row = m_controls.buttons();
    for (size_t i = 0; i < row.size(); ++i)
        row[i]->setIcon(m_imageList1.at(qsizetype(i)));
}

void Form1::loadSteps()
{
    m_controls.File1->setPattern(QStringLiteral("*.mku"));
    m_controls.File1->setPath(m_controls.playlistFolder);
    m_controls.StStatus->setMaximum(1);
}

void Form1::setClientWidth(int twips)
{
    const int width = Twips::toPixels(twips);
    m_client->setFixedWidth(width);
    m_controls.StatusBar1->resize(width, m_controls.StatusBar1->height());
    // Apply the new size now rather than at the next event loop pass.
    layout()->activate();
}

void Form1::showPlaylistPanel()
{
    setClientWidth(clientWidth);
    m_controls.CmdShow->hide();
    m_controls.CmdHide->show();
}

void Form1::hidePlaylistPanel()
{
    setClientWidth(clientWidthPanelHidden);
    m_controls.CmdHide->hide();
    m_controls.CmdShow->show();
}

void Form1::raiseWindow()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

bool Form1::joinSessionBus(QString *why)
{
    const Mpris::Joined joined = m_mpris->publish(QDBusConnection::sessionBus(), m_controls.playlistFolder);
    if (why)
        *why = joined.why;
    return joined.bus != Mpris::Bus::TakenByAnotherCopy;
}

void Form1::onMouseUp(Qt::MouseButton button, const QPoint &globalPosition)
{
    if (button == Qt::RightButton)
        m_controls.File->popup(globalPosition);
}

void Form1::makeHandlers()
{
    const Controls &c = m_controls;
    Messenger &messenger = *m_services.messenger;

    // The window's own commands.
    connect(c.Exit, &QAction::triggered, this, &QWidget::close);
    connect(c.CmdHide, &QPushButton::clicked, this, &Form1::hidePlaylistPanel);
    connect(c.CmdShow, &QPushButton::clicked, this, &Form1::showPlaylistPanel);

    // Each handler connects the events of the controls it is given.
    LibraryControls library;
    static_cast<TopButtonRow &>(library) = c;
    library.File1 = c.File1;
    library.ListView1 = c.ListView1;
    library.AddPls = c.AddPls;
    library.DelPls = c.DelPls;
    library.MMC = c.MMC;
    library.playlistFolder = c.playlistFolder;
    m_library = new Library(
        library, messenger, *m_services.songChooser, *m_services.playlistWorker,
        [this] { showPlaylistPanel(); }, this, this);
    m_library->setObjectName(QStringLiteral("library"));
    // Files dropped on the lists: songs as Add Song adds them, playlists to import.
    Library *const handler = m_library;
    new DropTarget(
        c.ListView1->viewport(), [handler](const QList<QUrl> &) { return handler->takesSongs(); },
        [handler](const QList<QUrl> &urls) { handler->dropSongs(urls); }, this);
    new DropTarget(
        c.File1->viewport(),
        [](const QList<QUrl> &urls) {
            return std::any_of(urls.cbegin(), urls.cend(),
                [](const QUrl &url) { return isPlaylistToImport(url.toLocalFile()); });
        },
        [handler](const QList<QUrl> &urls) { handler->importPlaylists(urls); }, this);

    TransportControls playing;
    static_cast<TopButtonRow &>(playing) = c;
    static_cast<ElapsedClockControls &>(playing) = { .LblMin = c.LblMin,
        .LblSec = c.LblSec,
        .LblTLen = c.LblTLen,
        .StStatus = c.StStatus,
        .Timer2 = c.Timer2,
        .ListView1 = c.ListView1,
        .MMC = c.MMC };
    playing.LblSong = c.LblSong;
    playing.Timer1 = c.Timer1;
    m_transport = new Transport(playing, messenger, this);
    m_transport->setObjectName(QStringLiteral("transport"));
    // The clock's controls are a part of the transport's, which makes it.
    m_elapsedClock = m_transport->clock();
    m_elapsedClock->setObjectName(QStringLiteral("elapsedClock"));

    m_colourBars = new ColourBars(c.Label2, this);
    m_colourBars->setObjectName(QStringLiteral("colourBars"));
    connect(c.Timer1, &QTimer::timeout, m_colourBars, &ColourBars::Tick);

    // Commands from the desktop go through the buttons and the slider.
    RemoteControl::Controls remote;
    static_cast<TopButtonRow &>(remote) = c;
    remote.StStatus = c.StStatus;
    remote.MMC = c.MMC;
    m_remote = new RemoteControl(remote, this);
    m_remote->setObjectName(QStringLiteral("remoteControl"));
    m_mpris = new Mpris(
        { .LblSong = c.LblSong,
            .StStatus = c.StStatus,
            .MMC = c.MMC,
            .clock = m_elapsedClock,
            .watched = { c.CmdPlay, c.CmdStop, c.CmdPause, c.CmdPrev, c.CmdNext, c.StStatus } },
        *m_remote, [this] { raiseWindow(); }, [this] { m_controls.Exit->trigger(); }, this);
    m_mpris->setObjectName(QStringLiteral("mpris"));
    connect(m_transport, &Transport::songStarted, m_mpris, &Mpris::songStarted);
    KeyCommands::Controls keys;
    static_cast<TopButtonRow &>(keys) = c;
    keys.window = this;
    keys.ListView1 = c.ListView1;
    keys.File = c.File;
    for (QPushButton *button : c.buttons())
        keys.buttons << button;
    keys.buttons << c.CmdHide << c.CmdShow;
    m_keys = new KeyCommands(keys, *m_remote, this);
    m_keys->setObjectName(QStringLiteral("keyCommands"));
    // The About box: modal, made afresh each time.
    connect(c.About, &QAction::triggered, this, [this] { FrmAbout::showModal(this); });
}
