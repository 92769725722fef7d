// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist of N songs in the real window on a real X server: the time from
// the click on its entry until the song list has painted its rows, the longest
// the window took to answer meanwhile, the memory it then holds, and the same
// for Delete Song, Add Song and a drop of 5,000 files.
//
// The window's answering is probed from outside its UI thread, as a desktop
// does: a thread of this process with its own X connection sends the window a
// _NET_WM_PING at most every 5 ms and waits for the window's UI thread to send
// it back; the longest round trip is the longest stall.
//
// Usage (under Xvfb, QT_QPA_PLATFORM=xcb): playlists_scale <songs> [runs] [--drop]
// Prints one line of key=value figures per operation.
#include "paintwatch.h"
#include "playlists/library.h"
#include "playlists/playlistlist.h"
#include "shell/form1.h"
#include "support/drops.h"
#include "support/recordingmessenger.h"
#include "support/scripteddevice.h"
#include "ui/songchooser.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>

#if __has_include("playlists/playlistworker.h")
#define HAVE_WORKER 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long rssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Pings the window every 5 ms at most, one ping at a time, and keeps the
// longest round trip since the last reset().
class PingProbe
{
public:
    explicit PingProbe(xcb_window_t window)
        : m_window(window)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY; // as the window sends the ping back
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
    }
    ~PingProbe()
    {
        m_stop = true;
        m_thread.join();
        xcb_disconnect(m_connection);
    }
    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_longest = {};
        m_count = 0;
    }
    double longestMs() const
    {
        const std::lock_guard lock(m_mutex);
        return ms(m_longest);
    }
    int count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return found;
    }

    void run()
    {
        uint32_t serial = 0;
        while (!m_stop) {
            xcb_client_message_event_t ping {};
            ping.response_type = XCB_CLIENT_MESSAGE;
            ping.format = 32;
            ping.window = m_window;
            ping.type = m_protocols;
            ping.data.data32[0] = m_ping;
            ping.data.data32[1] = ++serial;
            ping.data.data32[2] = m_window;
            const Clock::time_point sent = Clock::now();
            xcb_send_event(
                m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ping));
            xcb_flush(m_connection);
            bool back = false;
            while (!back && !m_stop) {
                xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
                if (!event) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto *reply = reinterpret_cast<xcb_client_message_event_t *>(event);
                    back = reply->data.data32[0] == m_ping && reply->data.data32[1] == serial;
                }
                free(event);
            }
            const Clock::duration trip = Clock::now() - sent;
            {
                const std::lock_guard lock(m_mutex);
                m_longest = std::max(m_longest, trip);
                ++m_count;
            }
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(5));
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    Clock::duration m_longest {};
    int m_count = 0;
    std::thread m_thread;
};

class AnswerChooser : public SongChooser
{
public:
    QString answer;
    QString chooseSong(QWidget *) override { return answer; }
};

QString title(int i)
{
    return QStringLiteral("Artist %1 - Track %2, Live Version.mp3")
        .arg(i / 12, 5, 10, QLatin1Char('0'))
        .arg(i % 12 + 1);
}

QString path(int i)
{
    return QStringLiteral("/home/listener/Music/Artist %1/Greatest Hits/")
               .arg(i / 12, 5, 10, QLatin1Char('0'))
        + title(i);
}

struct Bench
{
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Playlist"));
    ScriptedDevice device;
    QList<ShownMessage> shown;
    RecordingMessenger messenger { shown };
    AnswerChooser chooser;
    std::unique_ptr<Form1> form;
    Library *library = nullptr;
    PaintWatch watch;
    std::unique_ptr<PingProbe> probe;
    qint64 textBytes = 0; // UTF-16 of the titles and paths

    explicit Bench(int songs)
    {
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/Big.mku"));
        file.open(QIODevice::WriteOnly);
        QByteArray chunk;
        for (int i = 0; i < songs; ++i) {
            const QString t = title(i), p = path(i);
            textBytes += 2 * (t.size() + p.size());
            chunk += "\" " + t.toUtf8() + "\"\r\n\"" + p.toUtf8() + "\"\r\n";
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
        file.close();
        QFile::copy(folder + QStringLiteral("/Big.mku"), folder + QStringLiteral("/Big2.mku"));
        QFile(folder + QStringLiteral("/Empty.mku")).open(QIODevice::WriteOnly);
        form = std::make_unique<Form1>(
            &device, folder, Form1::Services { .messenger = &messenger, .songChooser = &chooser });
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            std::fprintf(stderr, "the window was not shown\n");
        library = form->findChild<Library *>(QStringLiteral("library"));
        list()->viewport()->installEventFilter(&watch);
        probe = std::make_unique<PingProbe>(xcb_window_t(form->winId()));
        settle(2000);
    }

    SongList *list() const { return form->controls().ListView1; }
    bool idle() const
    {
#ifdef HAVE_WORKER
        return library->idle();
#else
        return true;
#endif
    }

    // Runs the event loop until done() holds and the song list has painted since.
    double until(const std::function<bool()> &done, Clock::time_point since)
    {
        watch.painted = false;
        QElapsedTimer limit;
        limit.start();
        bool reached = false;
        while (limit.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!reached && done() && idle()) {
                reached = true;
                watch.painted = false;
                list()->viewport()->update();
            }
            if (reached && watch.painted)
                break;
        }
        return ms(Clock::now() - since);
    }

    void settle(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    void choose(int entry)
    {
        PlaylistList *playlists = form->controls().File1;
        QTest::mouseClick(playlists->viewport(), Qt::LeftButton, {},
            playlists->visualItemRect(playlists->item(entry)).center());
    }

    void report(const char *what, double time, long rssBefore, int songs)
    {
        // A ping is let through before the figures are taken.
        settle(30);
        const long rss = rssKiB();
        std::printf("op=%s songs=%d ms=%.1f stall_ms=%.1f pings=%d rss_mib=%.1f", what, songs, time,
            probe->longestMs(), probe->count(), rss / 1024.0);
        if (rssBefore >= 0 && songs > 0) {
            const double perSong = double(rss - rssBefore) * 1024 / songs;
            std::printf(" bytes_a_song=%.0f text_a_song=%.0f above_text=%.0f", perSong,
                double(textBytes) / songs, perSong - double(textBytes) / songs);
        }
        if (!shown.isEmpty())
            std::printf(" message=\"%s\"", qPrintable(shown.last().text));
        shown.clear();
        std::printf("\n");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int songs = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool dropping = argc > 3 && std::strcmp(argv[3], "--drop") == 0;
    Bench b(songs);
    SongList *const list = b.list();
    const Form1::Controls &c = b.form->controls();

    // Entries: 0 Big.mku, 1 Big2.mku (the same songs), 2 Empty.mku.
    const long before = rssKiB();
    for (int run = 0; run < runs; ++run) {
        b.choose(2);
        b.until([&] { return list->count() == 0; }, Clock::now());
        b.settle(300); // what was freed is given back
        b.probe->reset();
        const Clock::time_point click = Clock::now();
        b.choose(0);
        const double shown = b.until([&] { return list->count() == songs; }, click);
        b.report("shown", shown, run == 0 ? before : -1, songs);
    }
    // From one big playlist to another: the first one's songs are let go too.
    for (int run = 0; run < runs; ++run) {
        b.settle(300);
        b.probe->reset();
        const Clock::time_point click = Clock::now();
        b.choose(run % 2 == 0 ? 1 : 0);
        const double switched = b.until([&] { return list->count() == songs; }, click);
        b.settle(500); // the list let go is freed on the worker meanwhile
        b.report("switched", switched, -1, songs);
    }
    for (int run = 0; run < runs; ++run) {
        c.CmdDel->setEnabled(true);
        list->select(1);
        b.probe->reset();
        const Clock::time_point click = Clock::now();
        const int count = list->count();
        QTest::mouseClick(c.CmdDel, Qt::LeftButton);
        b.report("delete", b.until([&] { return list->count() == count - 1; }, click), -1, songs);

        c.CmdAdd->setEnabled(true);
        b.chooser.answer = QStringLiteral("/home/listener/Music/new.mp3");
        b.probe->reset();
        const Clock::time_point add = Clock::now();
        QTest::mouseClick(c.CmdAdd, Qt::LeftButton);
        b.report("add", b.until([&] { return list->count() == count; }, add), -1, songs);
    }
    if (dropping) {
        const QString music = b.root.filePath(QStringLiteral("music"));
        QDir().mkpath(music);
        const QByteArray wav = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(28, '\0');
        for (int i = 0; i < 5000; ++i) {
            QFile f(music + QStringLiteral("/song %1.wav").arg(i, 4, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write(wav);
        }
        b.settle(300);
        c.CmdAdd->setEnabled(true);
        const int count = list->count();
        b.probe->reset();
        const Clock::time_point at = Clock::now();
        dropFiles(list->viewport(), { QUrl::fromLocalFile(music) });
        b.report("drop5000", b.until([&] { return list->count() == count + 5000; }, at), -1, songs);
    }
    return 0;
}
