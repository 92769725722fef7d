// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist of 100,000 songs: choosing it in the window against parsing the same
// file into a plain list, saving it against writing the same bytes raw, Delete
// Song in the window (which reads the file again before it writes), and the
// time from the song list being filled until the window has repainted.
#include "paintwatch.h"
#include "playlists/library.h"
#include "playlists/playlistedit.h"
#include "playlists/playlistfile.h"
#include "playlists/playlistlist.h"
#include "shell/form1.h"
#include "support/scripteddevice.h"
#include "ui/songlist.h"
#include "ui/songlistmodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

constexpr int SongCount = 100000;

struct Setup
{
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Playlist"));
    QString playlist = folder + QStringLiteral("/Big.mku");
    QString edited = folder + QStringLiteral("/Edited.mku"); // the second entry
    QString scratch = root.filePath(QStringLiteral("scratch.mku"));
    QList<Song> songs;
    QByteArray bytes;
    ScriptedDevice device;
    std::unique_ptr<Form1> window;

    Setup()
    {
        QDir().mkpath(folder);
        songs.reserve(SongCount);
        for (int i = 0; i < SongCount; ++i) {
            const QString artist = QStringLiteral("Artist %1").arg(i / 12, 4, 10, QLatin1Char('0'));
            const QString title = artist + QStringLiteral(" - Track %1, Live Version.mp3").arg(i % 12 + 1);
            songs.append(Song(title,
                QString(QStringLiteral("/home/listener/Music/") + artist + QStringLiteral("/Greatest Hits/")
                    + title)));
        }
        EncodePlaylist(songs, bytes);
        QFile file(playlist);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        QFile::copy(playlist, edited);
        window = std::make_unique<Form1>(&device, folder);
        window->show();
    }
};

Setup *instance = nullptr;

Setup &setup()
{
    if (!instance)
        instance = new Setup;
    return *instance;
}

// What choosing the playlist in File1 does: the handler loads it into the window's song list.
void BM_ChoosePlaylist(benchmark::State &state)
{
    Setup &s = setup();
    const Form1::Controls &c = s.window->controls();
    auto *library = s.window->findChild<Library *>(QStringLiteral("library"));
    c.File1->setListIndex(0);
    for (auto _ : state) {
        library->File1_Click();
        state.PauseTiming();
        c.ListView1->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["songs"] = SongCount;
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

// The same file read and parsed into a plain list of songs.
void BM_ParseIntoPlainList(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QList<Song> songs = LoadPlaylist(s.playlist);
        benchmark::DoNotOptimize(songs.data());
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

// Saving the song list, as Add Song and Delete Song do: encode, write beside, sync, rename.
void BM_SavePlaylist(benchmark::State &state)
{
    Setup &s = setup();
    SongList &list = *s.window->controls().ListView1;
    list.assign(s.songs);
    for (auto _ : state) {
        if (!SavePlaylist(s.scratch, list.songModel()->songs()))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

// Delete Song of the first row in the window: the file read and compared with
// the song list, the row removed, the list saved; against BM_SavePlaylist, the
// cost of seeing whether another program changed the file.
void BM_DeleteSongInTheWindow(benchmark::State &state)
{
    Setup &s = setup();
    const Form1::Controls &c = s.window->controls();
    auto *library = s.window->findChild<Library *>(QStringLiteral("library"));
    c.File1->setListIndex(1);
    library->File1_Click();
    const int before = c.ListView1->count();
    for (auto _ : state) {
        state.PauseTiming();
        c.ListView1->select(1);
        state.ResumeTiming();
        library->CmdDel_Click();
    }
    if (c.ListView1->count() != before - int(state.iterations()))
        state.SkipWithError("a row was not deleted");
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

// Delete Song of the first row by the edit rules alone, on a playlist of
// state.range(0) songs: the file read and compared again, the row removed, the
// rest written and committed, and the file replaced watched for what another
// program wrote to it meanwhile (nothing, here). The file is made anew between
// two edits, untimed.
void BM_DeleteSongEdit(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Edited.mku"));
    const int count = int(state.range(0));
    QList<Song> songs;
    songs.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString title
            = QStringLiteral("Artist %1 - Track %2, Live Version.mp3").arg(i / 12).arg(i % 12 + 1);
        songs.append(Song(title, QString(QStringLiteral("/home/listener/Music/Greatest Hits/") + title)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!SavePlaylist(path, songs))
            state.SkipWithError("the playlist was not made");
        state.ResumeTiming();
        const PlaylistEdit::Outcome outcome = PlaylistEdit::remove({ path, songs, 1 }, 1);
        if (outcome.result != PlaylistEdit::Result::Saved || outcome.songs.size() != count - 1)
            state.SkipWithError("the row was not deleted");
    }
}

// A typed letter that no title starts with, in a song list of a million songs:
// the search goes once round the whole list.
void BM_TypedLetterFindsNoTitle(benchmark::State &state)
{
    QList<Song> songs;
    songs.reserve(10 * SongCount);
    for (int i = 0; i < 10 * SongCount; ++i)
        songs.append(
            Song(QStringLiteral("Artist %1 - Track.mp3").arg(i), QStringLiteral("/m/%1.mp3").arg(i)));
    SongList list;
    list.addColumn(QStringLiteral("SONG"), QStringLiteral("Song"), 200);
    list.addColumn(QStringLiteral("PATH"), QStringLiteral("Path"), 200);
    list.assign(std::move(songs));
    list.show();
    list.select(1);
    for (auto _ : state)
        list.keyboardSearch(QStringLiteral("z"));
    if (list.selectedIndex() != 1)
        state.SkipWithError("the search chose a row");
}

// The encoding part of a save alone.
void BM_EncodeOnly(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QByteArray bytes;
        EncodePlaylist(s.songs, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Parsing alone, from bytes in memory.
void BM_ParseOnly(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QList<Song> songs = ParsePlaylist(s.bytes);
        benchmark::DoNotOptimize(songs.data());
    }
}

// A hostile file: one title of 50 MB between two songs. Its line is passed over
// unread, so this costs the search for its end, not laying out 50 MB of text.
void BM_ParseFiftyMegabyteTitle(benchmark::State &state)
{
    const QByteArray bytes
        = "\" a\"\r\n\"/a\"\r\n\" " + QByteArray(50 << 20, 'x') + "\"\r\n\"/long\"\r\n\" b\"\r\n\"/b\"\r\n";
    for (auto _ : state) {
        QList<Song> songs = ParsePlaylist(bytes);
        if (songs.size() != 2)
            state.SkipWithError("the long title was not passed over");
        benchmark::DoNotOptimize(songs.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The same bytes written raw into the file: no encoding, no temporary file, no sync.
void BM_WriteRawBytes(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QFile file(s.scratch);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(s.bytes);
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

// The same raw write followed by the sync to disk that a safe save needs.
void BM_WriteRawBytesAndSync(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QFile file(s.scratch);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(s.bytes);
        file.flush();
        fdatasync(file.handle());
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
}

// From the song list being filled until the window has painted it (manual time).

void BM_RepaintAfterFill(benchmark::State &state)
{
    Setup &s = setup();
    const Form1::Controls &c = s.window->controls();
    auto *library = s.window->findChild<Library *>(QStringLiteral("library"));
    c.File1->setListIndex(0);
    PaintWatch watch;
    c.ListView1->viewport()->installEventFilter(&watch);
    for (auto _ : state) {
        c.ListView1->clear();
        QCoreApplication::processEvents();
        library->File1_Click();
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        while (!watch.painted && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the rest of the same repaint
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!watch.painted)
            state.SkipWithError("no repaint");
    }
    c.ListView1->viewport()->removeEventFilter(&watch);
}

} // namespace

BENCHMARK(BM_ChoosePlaylist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIntoPlainList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePlaylist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSongInTheWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSongEdit)->Arg(50)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedLetterFindsNoTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFiftyMegabyteTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRawBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRawBytesAndSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAfterFill)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete instance; // the window goes before the application
    return 0;
}
