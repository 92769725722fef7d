// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the two lists, as a file manager drops them: real QMimeData
// with file URLs, through the drag-enter, drag-move and drop events.
#include "engine/device/threadstarter.h"
#include "fakelibraryservices.h"
#include "filesizelimit.h"
#include "playlists/droppedfiles.h"
#include "playlists/playlistlist.h"
#include "playlists/playlistworker.h"
#include "shell/filesizesignal.h"
#include "shell/form1.h"
#include "support/clicks.h"
#include "support/drops.h"
#include "support/scripteddevice.h"
#include "support/testfiles.h"
#include "ui/songlist.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The explicit length of 16 keeps the NUL bytes inside the literal, which would otherwise end the
// text after "RIFF\x24". With the 28 zero bytes that makes 44, and the RIFF size field, 0x24 = 36,
// is those 44 less the first 8.
const QByteArray wavBytes = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(28, '\0');
// An ID3 header of 10 bytes with a tag size of zero, again with its length given because of the
// NULs. It is the content, not the name, that makes this pass as an MP3.
const QByteArray mp3Bytes = QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(64, '\0');

// One test's window and what it depends on. The order of the members matters: folder is derived
// from root, and messenger and chooser keep references to shown and answers, so each must come
// after what it uses.
struct Window
{
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Playlist"));
    ScriptedDevice device;
    QList<ShownMessage> shown;
    // Left empty by the tests here, so a file dialog that did open would be answered as cancelled.
    QStringList answers;
    RecordingMessenger messenger { shown };
    ScriptedChooser chooser { answers };
    // Each job done before the drop that made it returns, as on a fast disk.
    PlaylistWorker worker { PlaylistWorker::UntilDone };
    // Last, so that it is destroyed first, while the device, messenger, chooser and worker whose
    // addresses it was given still exist.
    std::unique_ptr<Form1> form;

    // Makes the (empty) playlists in the folder, then the window on it; false,
    // for the caller's QVERIFY, when a playlist cannot be made.
    [[nodiscard]] bool open(const QStringList &playlists)
    {
        // Made even when no playlists are asked for, so that open({}) gives a window on an empty
        // folder.
        QDir().mkpath(folder);
        for (const QString &name : playlists) {
            if (!writeFile(folder + u'/' + name, {}))
                return false;
        }
        // Built after the playlists are on disk, so that a test can click on one as soon as open()
        // returns.
        form = std::make_unique<Form1>(&device, folder,
            Form1::Services { .messenger = &messenger, .songChooser = &chooser, .playlistWorker = &worker });
        form->show();
        return true;
    }
    // Needs a successful open() first: before it, form is null.
    const Form1::Controls &c() const { return form->controls(); }
    // Writes a file below root, making its parent folders as needed, and returns the full path,
    // which is also the path a playlist entry is expected to hold.
    QString file(const QString &relative, const QByteArray &bytes)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        // An empty path when the file cannot be made: the caller's checks on it fail.
        return writeFile(path, bytes) ? path : QString();
    }
};

// fromLocalFile does the escaping, so paths with spaces or quotes can be passed as they are.
QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> list;
    for (const QString &path : paths)
        list << QUrl::fromLocalFile(path);
    return list;
}

// The result tells whether the target took the drop, not whether anything came of it: a folder
// without songs, or a save that fails, still gives true. The events are run before returning, so a
// test can check files and messages straight away.
bool drop(QWidget *target, const QList<QUrl> &files)
{
    const bool took = dropFiles(target, files);
    QCoreApplication::processEvents(); // what the drop runs comes after it
    return took;
}

} // namespace

// Each test function makes its own Window with its own temporary folder, so they can run in any
// order or alone. A function ending in _data supplies the rows for the one of the same name.
class TestDrops : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the tests. Without it the write past the limit in
    // oneSaveForTheWholeDrop would end the process instead of failing.
    void initTestCase() { ignoreFileSizeSignal(); }
    void songsAndFoldersAddedAsAddSongAdds();
    void aFolderOfOtherFilesIsCounted();
    void aNameThatIsNotUtf8IsNamedSo();
    void songDropRefused_data();
    void songDropRefused();
    void oneSaveForTheWholeDrop();
    void playlistsImported();
    void importedEntries_data();
    void importedEntries();
    void listsThatAreNotImported_data();
    void listsThatAreNotImported();
    void anImportWithoutAThreadIsNotSaved();
};

// A mixed drop of a folder, a file that is no song, a song whose name cannot be stored, and a
// plain song. The good ones must be added in spite of the others.
void TestDrops::songsAndFoldersAddedAsAddSongAdds()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    // Made before a.wav, so that the expected order below is not simply the order of creation. The
    // upper-case extension must be accepted too.
    const QString b = w.file(QStringLiteral("music/b.MP3"), mp3Bytes);
    const QString a = w.file(QStringLiteral("music/a.wav"), wavBytes);
    const QString c = w.file(QStringLiteral("music/sub/c.mp3"), mp3Bytes);
    w.file(QStringLiteral("music/cover.jpg"), "picture"); // counted
    w.file(QStringLiteral("music/fake.mp3"), "not a song"); // a song by its name only: counted
    const QString wavNamedOtherwise
        = w.file(QStringLiteral("music/sub/d.wave"), wavBytes); // its content decides
    // A valid WAV, but its name holds quotes, which a playlist entry cannot; it gets a message of
    // its own and is not part of the count.
    const QString quoted = w.file(QStringLiteral("say \"hi\".wav"), wavBytes);
    const QString notes = w.file(QStringLiteral("notes.txt"), "notes");
    const QString z = w.file(QStringLiteral("z.wav"), wavBytes);

    // Drag and drop events of a scroll area arrive at its viewport, so that is the target, not the
    // list itself.
    QVERIFY(drop(
        w.c().ListView1->viewport(), urls({ w.root.filePath(QStringLiteral("music")), notes, quoted, z })));

    // The folder's own files come first, by name, then those of its subfolder; z.wav follows
    // because it was dropped after the folder.
    QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")),
        mkuEntry(QStringLiteral("a.wav"), a) + mkuEntry(QStringLiteral("b.MP3"), b)
            + mkuEntry(QStringLiteral("c.mp3"), c) + mkuEntry(QStringLiteral("d.wave"), wavNamedOtherwise)
            + mkuEntry(QStringLiteral("z.wav"), z));
    QCOMPARE(w.c().ListView1->count(), 5);
    QCOMPARE(w.shown.size(), 2);
    QCOMPARE(w.shown.at(0).title, QStringLiteral("Song Not Added"));
    QVERIFY(w.shown.at(0).text.startsWith(QStringLiteral("\"say \"hi\".wav\" cannot be added")));
    // The three are cover.jpg, fake.mp3 and notes.txt: files found in a folder and files dropped
    // directly share one count.
    QCOMPARE(w.shown.at(1).text, QStringLiteral("3 files were not added: not MP3 or WAV"));
    for (QPushButton *on : { w.c().CmdDel, w.c().CmdNext, w.c().CmdPrev })
        QVERIFY(on->isEnabled());
}

// A folder of FLAC files adds nothing, and says so.
void TestDrops::aFolderOfOtherFilesIsCounted()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    w.file(QStringLiteral("flac/01.flac"), "fLaC\0\0\0\x22");
    w.file(QStringLiteral("flac/CD1/02.flac"), "fLaC\0\0\0\x22");
    // The two files lie at different depths, so a count of 2 shows that the subfolder was searched
    // as well.
    QVERIFY(drop(w.c().ListView1->viewport(), urls({ w.root.filePath(QStringLiteral("flac")) })));
    QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")), QByteArray());
    // Compared whole, so the icon is checked along with the text and title, and a second message
    // would fail the test.
    const ShownMessage counted { QStringLiteral("2 files were not added: not MP3 or WAV"),
        QStringLiteral("Song Not Added"), Messenger::Icon::Exclamation };
    QCOMPARE(w.shown, QList<ShownMessage> { counted });
}

// A WAV whose name is no UTF-8 is a song, but its name cannot be written in a
// playlist: that is what the user is told, alone or in a dropped folder.
void TestDrops::aNameThatIsNotUtf8IsNamedSo()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    QVERIFY(QDir(w.root.path()).mkdir(QStringLiteral("odd")));
    // The byte 0xE9 followed by a dot is not valid UTF-8. The name is put together as bytes
    // because a QString could not carry that byte through unchanged.
    const QByteArray name = QFile::encodeName(w.root.filePath(QStringLiteral("odd/caf"))) + "\xe9.wav";
    // The system call takes the raw bytes of the name, where QFile would encode a QString.
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(made >= 0);
    QCOMPARE(::write(made, wavBytes.constData(), size_t(wavBytes.size())), ssize_t(wavBytes.size()));
    ::close(made);
    // The same file twice: by its own URL, where the odd byte travels as %E9 and the slashes stay
    // unescaped, and by the folder that holds it, where the program must find the name itself.
    const QList<QUrl> dropped[] = { { QUrl::fromEncoded("file://" + name.toPercentEncoding("/")) },
        urls({ w.root.filePath(QStringLiteral("odd")) }) };
    for (const QList<QUrl> &files : dropped) {
        // Each way of dropping must give its own single message, so the one from the pass before
        // is removed.
        w.shown.clear();
        QVERIFY(drop(w.c().ListView1->viewport(), files));
        QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")), QByteArray());
        // One message also means that the file is not counted as "not MP3 or WAV" as well.
        QCOMPARE(w.shown.size(), 1);
        QCOMPARE(w.shown.first().title, QStringLiteral("Song Not Added"));
        QVERIFY2(w.shown.first().text.endsWith(QStringLiteral(
                     " cannot be added: its name is not UTF-8 text, which a playlist cannot store.")),
            qPrintable(w.shown.first().text));
    }
}

// In each row just one condition is missing, so a refusal can come from that one alone.
void TestDrops::songDropRefused_data()
{
    QTest::addColumn<bool>("choose");
    QTest::addColumn<bool>("addSongOn");
    QTest::newRow("Add Song off") << true << false;
    QTest::newRow("no playlist chosen") << false << true;
}

void TestDrops::songDropRefused()
{
    QFETCH(bool, choose);
    QFETCH(bool, addSongOn);

    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    if (choose)
        clickPlaylistEntry(w.c().File1, 0);
    // Set after the click, so that the row's value holds whatever choosing a playlist does to the
    // button.
    w.c().CmdAdd->setEnabled(addSongOn);
    const QString song = w.file(QStringLiteral("a.wav"), wavBytes);

    // The song itself is valid, so the refusal is due to the state of the window. It is silent: no
    // row, no write, no message.
    QVERIFY(!drop(w.c().ListView1->viewport(), urls({ song })));
    QCOMPARE(w.c().ListView1->count(), 0);
    QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")), QByteArray());
    QCOMPARE(w.shown.size(), 0);
}

// If the songs were saved one by one, the first might still fit and each later one would bring its
// own message; saving once gives a single failure.
void TestDrops::oneSaveForTheWholeDrop()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    // The names run from song00.wav to song19.wav. At 10 characters each they alone take 200
    // bytes, twice the limit set below.
    QStringList songs;
    for (int i = 0; i < 20; ++i)
        songs << w.file(QStringLiteral("song%1.wav").arg(i, 2, 10, QLatin1Char('0')), wavBytes);
    {
        // Set after the songs are written and lifted at the end of the block, so it affects just
        // the drop.
        const FileSizeLimit full(100); // no room for the whole list
        QVERIFY(drop(w.c().ListView1->viewport(), urls(songs)));
    }
    // One write, one failure, one message; the list stays as the file is.
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Saved"));
    QCOMPARE(w.c().ListView1->count(), 0);
    QCOMPARE(readAll(w.folder + QStringLiteral("/Mine.mku")), QByteArray());
}

// Four files in one drop: an M3U, a PLS, a list whose playlist name is taken, and a text file that
// is no list.
void TestDrops::playlistsImported()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku"), QStringLiteral("Taken.mku") }));
    clickPlaylistEntry(w.c().File1, 0);
    // A row that Mine.mku, which is empty, does not hold. Were the view reloaded during the import
    // the row would vanish, so the count of 1 at the end shows that it was left alone.
    w.c().ListView1->add(QStringLiteral("shown"));
    const QString a = w.file(QStringLiteral("lists/a.wav"), wavBytes);
    const QString spaced = w.file(QStringLiteral("far away/b song.mp3"), mp3Bytes);
    w.file(QStringLiteral("lists/notes.txt"), "notes");
    // Two entries name songs, one relative to the list's folder and one as an escaped file URL.
    // Three do not: missing.mp3, notes.txt and the http address. The blank line at the end is not
    // counted.
    const QString m3u = w.file(QStringLiteral("lists/Road Trip.m3u"),
        "#EXTM3U\r\n#EXTINF:3,A\r\na.wav\r\n" + QUrl::fromLocalFile(spaced).toEncoded()
            + "\r\nmissing.mp3\r\nnotes.txt\r\nhttp://example.com/c.mp3\r\n\r\n");
    // An upper-case extension, one absolute path and one relative to the folder of mix.PLS, which
    // is root.
    const QString pls = w.file(QStringLiteral("mix.PLS"),
        "[playlist]\nFile1=" + spaced.toUtf8() + "\nTitle1=B\nFile2=lists/a.wav\nNumberOfEntries=2\n");
    // Its playlist would be called taken.mku, which differs from the present Taken.mku by case
    // alone and still counts as existing.
    const QString taken = w.file(QStringLiteral("taken.m3u8"), "lists/a.wav\n");
    const QString notAList = w.file(QStringLiteral("other.txt"), "lists/a.wav\n");

    // With no list among the files the drop is refused; beside lists, as in the next drop, the
    // same file is passed over without a message.
    QVERIFY(!drop(w.c().File1->viewport(), urls({ notAList })));
    QVERIFY(drop(w.c().File1->viewport(), urls({ m3u, pls, taken, notAList })));

    // "A" from its #EXTINF.
    QCOMPARE(readAll(w.folder + QStringLiteral("/Road Trip.mku")),
        mkuEntry(QStringLiteral("A"), a) + mkuEntry(QStringLiteral("b song.mp3"), spaced));
    // Title1=B is not used: the entry is titled by its file name.
    QCOMPARE(readAll(w.folder + QStringLiteral("/mix.mku")),
        mkuEntry(QStringLiteral("b song.mp3"), spaced) + mkuEntry(QStringLiteral("a.wav"), a));
    QCOMPARE(readAll(w.folder + QStringLiteral("/Taken.mku")), QByteArray());
    // missing.mp3, notes.txt and the http: entry named no song here.
    QCOMPARE(w.shown.size(), 2);
    QCOMPARE(w.shown.at(0).text,
        QStringLiteral(
            "3 entries of \"Road Trip.m3u\" were not imported: they name no MP3 or WAV file on this "
            "computer."));
    QCOMPARE(w.shown.at(1).title, QStringLiteral("Playlist Exists."));
    // Mine and Taken from the start, plus Road Trip and mix.
    QCOMPARE(w.c().File1->listCount(), 4);
    // The chosen playlist stays chosen and shown.
    QCOMPARE(w.c().File1->list(w.c().File1->listIndex()), QStringLiteral("Mine.mku"));
    QCOMPARE(w.c().ListView1->count(), 1);
}

void TestDrops::importedEntries_data()
{
    // In the list's bytes, <root> stands for the folder that holds lists/x.m3u,
    // lists/a.wav, lists/sub/b.wav and c.wav.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("songs"); // title|path below <root>
    QTest::addColumn<int>("passedOver");

    QTest::newRow("relative") << QByteArray("a.wav\r\nsub/b.wav\r\n")
                              << QStringList { "a.wav|lists/a.wav", "b.wav|lists/sub/b.wav" } << 0;
    // Backslashes are read as separators, so "..\c.wav" in lists leads to c.wav in root.
    QTest::newRow("relative, backslashes") << QByteArray("sub\\b.wav\r\n..\\c.wav\r\n")
                                           << QStringList { "b.wav|lists/sub/b.wav", "c.wav|c.wav" } << 0;
    // Here the backslash belongs to the file's real name, so the entry must also be tried as it is
    // written.
    QTest::newRow("a name that holds a backslash itself")
        << QByteArray("x\\y.wav\r\n") << QStringList { "x\\y.wav|lists/x\\y.wav" } << 0;
    QTest::newRow("absolute") << QByteArray("<root>/c.wav\n") << QStringList { "c.wav|c.wav" } << 0;
    // Going up from "/" stays at "/", and the stored path has its ".." parts resolved: the result
    // is <root>/c.wav.
    QTest::newRow("absolute, above the root")
        << QByteArray("/../..<root>/lists/../c.wav\n") << QStringList { "c.wav|c.wav" } << 0;
    QTest::newRow("file: URLs") << QByteArray(
        "file://<root>/lists/sub/b.wav\r\nfile://localhost<root>/c.wav\r\n")
                                << QStringList { "b.wav|lists/sub/b.wav", "c.wav|c.wav" } << 0;
    // Seven are passed over: two drive paths, a share, the http, smb and file URLs that name
    // another host, and the missing file. The a.wav at the end shows that reading goes on after
    // them.
    QTest::newRow("what names no local file") << QByteArray(
        "C:\\Music\\a.wav\r\nD:/b.wav\r\n\\\\server\\share\\a.wav\r\nhttp://example.com/a.wav\r\n"
        "smb://server/share/a.wav\r\nfile://server/share/a.wav\r\nmissing.wav\r\na.wav\r\n")
                                              << QStringList { "a.wav|lists/a.wav" } << 7;
    // The title waits through other # lines for the next entry and is used once, so a.wav falls
    // back to its file name.
    QTest::newRow("#EXTINF before an entry")
        << QByteArray("#EXTM3U\r\n#EXTINF:123,Artist - A Song\r\n#EXTGRP:x\r\nsub/b.wav\r\na.wav\r\n")
        << QStringList { "Artist - A Song|lists/sub/b.wav", "a.wav|lists/a.wav" } << 0;
    QTest::newRow("#EXTINF without an entry")
        << QByteArray("a.wav\r\n#EXTINF:1,Nothing after") << QStringList { "a.wav|lists/a.wav" } << 0;
    // The title "Gone" is dropped along with its entry and must not pass to a.wav.
    QTest::newRow("#EXTINF before an entry passed over")
        << QByteArray("#EXTINF:1,Gone\nmissing.wav\na.wav\n") << QStringList { "a.wav|lists/a.wav" } << 1;
    // A title with quotes or of spaces alone is replaced by the file name; the song is still
    // imported.
    QTest::newRow("#EXTINF with a title a playlist cannot hold")
        << QByteArray("#EXTINF:1,Say \"hi\"\na.wav\n#EXTINF:-1,  \nsub/b.wav\n")
        << QStringList { "a.wav|lists/a.wav", "b.wav|lists/sub/b.wav" } << 0;
    QTest::newRow("LF and lone CR") << QByteArray("a.wav\nsub/b.wav\r../c.wav")
                                    << QStringList { "a.wav|lists/a.wav", "b.wav|lists/sub/b.wav",
                                           "c.wav|c.wav" }
                                    << 0;
    // The mark is removed before an entry too, not just at the start of the file. The literal is
    // split because the "a" of a.wav would otherwise be read as a further digit of \xbf.
    QTest::newRow("BOM") << QByteArray("\xef\xbb\xbf#EXTM3U\r\n\xef\xbb\xbf"
                                       "a.wav\r\n")
                         << QStringList { "a.wav|lists/a.wav" } << 0;
}

// The songs of an M3U dropped on the playlist list: what each entry names, and
// the entries passed over counted in one message.
void TestDrops::importedEntries()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, songs);
    QFETCH(int, passedOver);
    Window w;
    QVERIFY(w.open({}));
    // Made for each row, needed or not, so that a wrongly resolved entry can hit a real file and
    // show up in the result.
    for (const char *song : { "lists/a.wav", "lists/sub/b.wav", "c.wav", "lists/x\\y.wav" })
        QVERIFY(!w.file(QString::fromLatin1(song), wavBytes).isEmpty());
    const QString m3u
        = w.file(QStringLiteral("lists/x.m3u"), list.replace("<root>", QFile::encodeName(w.root.path())));

    QVERIFY(drop(w.c().File1->viewport(), urls({ m3u })));
    QByteArray expected;
    // "b.wav|lists/sub/b.wav" splits at the bar into the title b.wav and the path lists/sub/b.wav,
    // which is then put below root.
    for (const QString &song : songs)
        expected += mkuEntry(song.section(u'|', 0, 0), w.root.filePath(song.section(u'|', 1)));
    QCOMPARE(readAll(w.folder + QStringLiteral("/x.mku")), expected);
    if (passedOver == 0) {
        QCOMPARE(w.shown, QList<ShownMessage> {});
    } else {
        // The wording differs between one entry and several, in the verb and pronoun too, so both
        // forms are spelled out.
        const QString text = passedOver == 1
            ? QStringLiteral(
                "1 entry of \"x.m3u\" was not imported: it names no MP3 or WAV file on this computer.")
            : QStringLiteral(
                "%1 entries of \"x.m3u\" were not imported: they name no MP3 or WAV file on this "
                "computer.")
                  .arg(passedOver);
        const ShownMessage passed { text, QStringLiteral("Songs Not Imported"),
            Messenger::Icon::Exclamation };
        QCOMPARE(w.shown, QList<ShownMessage> { passed });
    }
}

// The kind chooses how the list is made; the reason is the part of the message that must match.
void TestDrops::listsThatAreNotImported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "it is not a regular file";
    QTest::newRow("device") << "device"
                            << "it is not a regular file";
    QTest::newRow("one line of 17 MB") << "long"
                                       << "it is larger than 16 MB";
}

// A list that cannot be read whole makes no playlist, and says why.
void TestDrops::listsThatAreNotImported()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Window w;
    QVERIFY(w.open({}));
    const QString list = w.root.filePath(QStringLiteral("x.m3u"));
    // A plain blocking open of a FIFO that has no writer would wait for ever, and reading
    // /dev/zero never ends, so the import must turn both away before reading them. The device is
    // reached through a symbolic link, so what counts is the link's target.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
    else if (kind == u"device")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), list));
    else
        QVERIFY(writeFile(list, QByteArray(17 * 1024 * 1024, 'x') + ".wav\n"));

    // The drop is still taken; the refusal comes afterwards, as a message.
    QVERIFY(drop(w.c().File1->viewport(), urls({ list })));
    QCOMPARE(w.c().File1->listCount(), 0);
    const ShownMessage refused { QStringLiteral("\"x.m3u\" was not imported: %1.").arg(reason),
        QStringLiteral("Playlist Not Imported"), Messenger::Icon::Error };
    QCOMPARE(w.shown, QList<ShownMessage> { refused });
}

// No thread for the worker (the process limit): each list is not saved, saying
// why, and the window goes on.
void TestDrops::anImportWithoutAThreadIsNotSaved()
{
    Window w;
    QVERIFY(w.open({ QStringLiteral("Mine.mku") }));
    w.file(QStringLiteral("lists/a.wav"), wavBytes);
    const QString m3u = w.file(QStringLiteral("lists/Trip.m3u"), "a.wav\n");
    {
        // Threads are refused for as long as this object lives, which is the first drop only.
        const ThreadStarter::Refusal refused;
        QVERIFY(drop(w.c().File1->viewport(), urls({ m3u })));
    }
    QCOMPARE(w.shown.size(), 1);
    QCOMPARE(w.shown.first().title, QStringLiteral("Playlist Not Saved"));
    // Just the start is compared; the detail in the parentheses is left open.
    QVERIFY2(w.shown.first().text.startsWith(QStringLiteral(
                 "The playlist \"Trip.mku\" could not be saved: no thread could be started for it (")),
        qPrintable(w.shown.first().text));
    QVERIFY(!QFile::exists(w.folder + QStringLiteral("/Trip.mku")));

    // The same list again, now that threads can start: the earlier failure must leave nothing
    // behind that blocks it, neither in the worker nor as a file that would make the name count as
    // taken.
    QVERIFY(drop(w.c().File1->viewport(), urls({ m3u })));
    QCOMPARE(readAll(w.folder + QStringLiteral("/Trip.mku")),
        mkuEntry(QStringLiteral("a.wav"), w.root.filePath(QStringLiteral("lists/a.wav"))));
    // Still the one message from the first drop, so the second one succeeded quietly.
    QCOMPARE(w.shown.size(), 1);
}

// Supplies main() with the application object that the widgets need before a window can be made.
QTEST_MAIN(TestDrops)
#include "tst_drops.moc"
