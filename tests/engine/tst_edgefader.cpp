// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/edgefader.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Fade = Rate * EdgeFader::FadeMs / 1000;
// A raised cosine over Fade frames changes by at most this from one frame to the next.
const double SmoothStep = M_PI / (2.0 * Fade) * 1.01;

// Frames that say what they are: the first channel is 1 (so that what comes out
// of it is the gain), the second the frame's number counted from 1; but the
// first frame is `first` times that.
class CountingSource : public AudioSource
{
public:
    explicit CountingSource(qint64 length, float first = 1.0f)
        : m_length(length)
        , m_first(first)
    {
    }
    std::size_t render(float *target, std::size_t frames) noexcept override
    {
        const auto count = std::size_t(std::clamp<qint64>(m_length - m_given, 0, qint64(frames)));
        for (std::size_t i = 0; i < count; ++i) {
            const qint64 frame = m_given + qint64(i);
            target[2 * i] = frame == 0 ? m_first : 1.0f;
            target[2 * i + 1] = frame == 0 ? m_first * float(frame + 1) : float(frame + 1);
        }
        std::fill(target + 2 * count, target + 2 * frames, 0.0f);
        m_given += qint64(count);
        return count;
    }
    bool drained() const noexcept override { return m_given >= m_length; }
    void wakeProducer() noexcept override { }
    qint64 given() const { return m_given; }

private:
    const qint64 m_length;
    const float m_first;
    qint64 m_given = 0;
};

// A sound server, as the fader sees it: it pulls frames, holds them until they
// are heard, and takes back what it holds beyond `lead` frames past what is
// heard. The tape is what a listener hears in the end.
struct Server
{
    explicit Server(EdgeFader &fader, qint64 lead = 0)
        : fader(fader)
        , lead(lead)
    {
    }
    std::size_t pull(std::size_t frames)
    {
        std::vector<float> buffer(frames * 2);
        const std::size_t got = fader.render(buffer.data(), frames);
        tape.insert(tape.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got * 2));
        return got;
    }
    void hear(qint64 frames) { heard = std::min(heard + frames, qint64(tape.size() / 2)); }
    void hearAll() { heard = qint64(tape.size() / 2); }
    qint64 held() const { return qint64(tape.size() / 2) - heard; }
    // What the server holds beyond the lead goes; the fader renders what follows.
    qint64 retake()
    {
        const auto taken = qint64(fader.takeBack(std::size_t(std::max<qint64>(0, held() - lead))));
        tape.resize(tape.size() - std::size_t(2 * taken));
        return taken;
    }
    // What is heard next, frame by frame: its gain and number (0: silence).
    double gainAt(qint64 frame) const { return tape[std::size_t(2 * frame)]; }
    qint64 numberAt(qint64 frame) const
    {
        const double gain = gainAt(frame);
        return gain > 1e-12 ? qint64(std::llround(tape[std::size_t(2 * frame + 1)] / gain)) : 0;
    }
    qint64 frames() const { return qint64(tape.size() / 2); }

    EdgeFader &fader;
    const qint64 lead;
    std::vector<float> tape;
    qint64 heard = 0;
};

// What the whole tape says: every frame that sounds is the one after the last
// that sounded (none lost, none twice), from `firstNumber` on, and the gain
// never changes by more than a raised cosine does. Gives the reason it does not
// hold, if it does not.
std::optional<QString> flaw(const Server &server, qint64 firstNumber = 1)
{
    qint64 expected = firstNumber;
    for (qint64 i = 0; i < server.frames(); ++i) {
        if (i > 0 && std::fabs(server.gainAt(i) - server.gainAt(i - 1)) > SmoothStep)
            return QStringLiteral("the gain jumps from %1 to %2 at frame %3")
                .arg(server.gainAt(i - 1))
                .arg(server.gainAt(i))
                .arg(i);
        if (server.gainAt(i) <= 1e-6)
            continue;
        if (server.numberAt(i) != expected)
            return QStringLiteral("frame %1 of the source at frame %2, where %3 was due")
                .arg(server.numberAt(i))
                .arg(i)
                .arg(expected);
        ++expected;
    }
    return std::nullopt;
}

// The frames of the tape from `from` on whose gain is neither 0 nor 1.
qint64 fadedFrames(const Server &server, qint64 from = 0)
{
    qint64 count = 0;
    for (qint64 i = from; i < server.frames(); ++i)
        count += server.gainAt(i) > 1e-6 && server.gainAt(i) < 1.0 - 1e-6;
    return count;
}

} // namespace

// The fades at the edges of the sound: what the output held is rendered again,
// faded, with no frame lost or twice.
class TestEdgeFader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void passesFramesUntouched();
    void fadeOutStartsAtWhatIsHeard_data();
    void fadeOutStartsAtWhatIsHeard();
    void resumeGoesOnFromTheFirstFrameKept_data();
    void resumeGoesOnFromTheFirstFrameKept();
    void aSongThatEndsWithinAFadeIsHeardToItsEnd();
    void aNewSourceFollowsTheFadeOut_data();
    void aNewSourceFollowsTheFadeOut();
    void aStartIsFadedInUnlessItIsQuiet_data();
    void aStartIsFadedInUnlessItIsQuiet();
    void silenceFirst();
    void whatIsHeardIsCountedInTheSourcesFrames();
    void takesBackNoMoreThanItKept();
};

void TestEdgeFader::passesFramesUntouched()
{
    EdgeFader fader;
    fader.prepare(Rate, 2, Rate);
    // A song from its start whose first frame is quiet is not faded in.
    CountingSource source(10000, 0.005f);
    fader.setSource(&source, EdgeFader::Start::FadeInIfLoud);
    Server server(fader);
    while (server.pull(777) > 0) { }
    QCOMPARE(server.frames(), 10000);
    QCOMPARE(server.gainAt(0), double(0.005f));
    for (qint64 i = 1; i < server.frames(); ++i) {
        QCOMPARE(server.gainAt(i), 1.0);
        QCOMPARE(server.numberAt(i), i + 1);
    }
    QVERIFY(fader.drained());
    QCOMPARE(fader.sourceFramesAt(server.frames()), 10000);
}

void TestEdgeFader::fadeOutStartsAtWhatIsHeard_data()
{
    QTest::addColumn<qint64>("held"); // by the server, unheard, when the fade-out comes
    QTest::addColumn<qint64>("lead"); // of them left in place
    QTest::addColumn<bool>("keep");
    QTest::newRow("nothing held") << qint64(0) << qint64(0) << true;
    QTest::newRow("less than a fade held") << qint64(100) << qint64(0) << true;
    QTest::newRow("a lead and less than a fade") << qint64(150) << qint64(60) << false;
    QTest::newRow("a quarter second held") << qint64(11025) << qint64(44) << true;
    QTest::newRow("two seconds held, stopped") << qint64(88200) << qint64(44) << false;
}

void TestEdgeFader::fadeOutStartsAtWhatIsHeard()
{
    QFETCH(qint64, held);
    QFETCH(qint64, lead);
    QFETCH(bool, keep);
    EdgeFader fader;
    fader.prepare(Rate, 2, 2 * Rate);
    CountingSource source(10 * Rate);
    fader.setSource(&source, EdgeFader::Start::FadeIn);
    Server server(fader, lead);
    server.pull(std::size_t(held + 20000));
    server.hear(20000);
    const qint64 heardAt = server.heard;
    fader.fadeOut(keep ? EdgeFader::After::Keep : EdgeFader::After::Drop);
    QCOMPARE(server.retake(), std::max<qint64>(0, held - lead));
    // The server asks for as much as it held, and more: the fade, then silence.
    server.pull(std::size_t(held + 4 * Fade));
    QVERIFY(fader.holding());
    QCOMPARE(server.pull(512), std::size_t(0));
    const qint64 fadeFrom = heardAt + std::min(held, lead);
    for (qint64 i = heardAt; i < fadeFrom; ++i)
        QCOMPARE(server.gainAt(i), 1.0);
    // A whole fade (the first one is the fade-in at the start), falling from the
    // first frame after the lead, and silence after it.
    QCOMPARE(fadedFrames(server, Fade), qint64(Fade));
    QVERIFY(server.gainAt(fadeFrom) < 1.0 && server.gainAt(fadeFrom) > 0.99);
    QVERIFY(server.gainAt(fadeFrom + Fade - 1) > 0.0 && server.gainAt(fadeFrom + Fade - 1) < 0.01);
    QCOMPARE(fader.soundEnd(), fadeFrom + Fade);
    for (qint64 i = fadeFrom + Fade; i < server.frames(); ++i)
        QCOMPARE(server.gainAt(i), 0.0);
    // What the server held beyond the fade is covered with silence.
    QVERIFY(server.frames() >= heardAt + held);
    if (const auto reason = flaw(server))
        QFAIL(qPrintable(*reason));
    QVERIFY(!fader.drained());
}

void TestEdgeFader::resumeGoesOnFromTheFirstFrameKept_data()
{
    QTest::addColumn<qint64>("held");
    // How much of the fade-out was heard when the resume came (-1: all of it,
    // and the server let what it held go, as a corked and flushed stream does).
    QTest::addColumn<qint64>("heardOfIt");
    QTest::newRow("nothing held, flushed") << qint64(0) << qint64(-1);
    QTest::newRow("a second held, flushed") << qint64(44100) << qint64(-1);
    QTest::newRow("a second held, resumed in the silence after it") << qint64(44100) << qint64(Fade + 500);
    QTest::newRow("a second held, resumed as it fades") << qint64(44100) << qint64(Fade / 2);
    QTest::newRow("a second held, resumed at once") << qint64(44100) << qint64(0);
}

void TestEdgeFader::resumeGoesOnFromTheFirstFrameKept()
{
    QFETCH(qint64, held);
    QFETCH(qint64, heardOfIt);
    EdgeFader fader;
    fader.prepare(Rate, 2, 2 * Rate);
    CountingSource source(10 * Rate);
    fader.setSource(&source, EdgeFader::Start::FadeIn);
    Server server(fader);
    server.pull(std::size_t(held + 20000));
    server.hear(20000);
    fader.fadeOut(EdgeFader::After::Keep);
    server.retake();
    server.pull(std::size_t(held + 2 * Fade));
    QVERIFY(fader.isClosed());
    const qint64 kept = fader.resumesAt();
    QCOMPARE(kept, 20000 + Fade);
    if (heardOfIt < 0) {
        server.hear(Fade);
        server.tape.resize(std::size_t(2 * server.heard));
        server.heard = server.frames();
        const qint64 before = server.frames();
        fader.streamFlushed();
        fader.resume();
        server.pull(4 * Fade);
        QCOMPARE(fader.sourceFramesAt(0), kept);
        QCOMPARE(server.numberAt(before), kept + 1);
    } else {
        server.hear(heardOfIt);
        fader.resume();
        server.retake();
        server.pull(std::size_t(held + 4 * Fade));
    }
    while (server.pull(4096) > 0 && server.frames() < 40000 + held) { }
    // Each frame once, in order, the gain never jumping: down, and up again.
    if (const auto reason = flaw(server))
        QFAIL(qPrintable(*reason));
    QVERIFY(fadedFrames(server, Fade) <= 2 * Fade);
    QCOMPARE(server.gainAt(server.frames() - 1), 1.0);
}

void TestEdgeFader::aSongThatEndsWithinAFadeIsHeardToItsEnd()
{
    EdgeFader fader;
    fader.prepare(Rate, 2, Rate);
    // A song with 3 ms left to hear when it is paused: 1 ms at the server, 2 in the source.
    CountingSource source(20000);
    fader.setSource(&source, EdgeFader::Start::FadeIn);
    Server server(fader);
    server.pull(20000 - 88);
    server.hear(20000 - 88 - 44);
    fader.fadeOut(EdgeFader::After::Keep);
    server.retake();
    server.pull(4096);
    // Not faded: heard to its last frame, as any song is.
    QCOMPARE(server.frames(), 20000);
    QCOMPARE(fadedFrames(server, Fade), 0);
    QVERIFY(!flaw(server));
    QVERIFY(fader.isClosed());
    QVERIFY(!fader.drained());
    // Resumed, it has ended.
    server.hearAll();
    fader.resume();
    server.retake();
    QCOMPARE(server.pull(512), std::size_t(0));
    QVERIFY(fader.drained());
    QCOMPARE(fader.sourceFramesAt(server.frames()), 20000);
}

void TestEdgeFader::aNewSourceFollowsTheFadeOut_data()
{
    QTest::addColumn<qint64>("heardOfTheFade"); // when the new source comes
    QTest::addColumn<bool>("ifLoud"); // EdgeFader::Start::FadeInIfLoud, else FadeIn
    QTest::newRow("at once, faded in") << qint64(0) << false;
    QTest::newRow("half way through the fade, faded in") << qint64(Fade / 2) << false;
    QTest::newRow("after the fade, faded in") << qint64(Fade + 300) << false;
    QTest::newRow("after the fade, a loud start") << qint64(Fade + 300) << true;
}

void TestEdgeFader::aNewSourceFollowsTheFadeOut()
{
    QFETCH(qint64, heardOfTheFade);
    QFETCH(bool, ifLoud);
    EdgeFader fader;
    fader.prepare(Rate, 2, 2 * Rate);
    CountingSource first(10 * Rate);
    fader.setSource(&first, EdgeFader::Start::FadeIn);
    Server server(fader, 20);
    server.pull(30000);
    server.hear(10000);
    fader.fadeOut(EdgeFader::After::Drop);
    server.retake();
    server.pull(30000);
    const qint64 fadeEnd = fader.soundEnd();
    QCOMPARE(fadeEnd, 10000 + 20 + Fade);
    server.hear(20 + heardOfTheFade);
    CountingSource second(Rate, 1.0f);
    fader.setSource(&second, ifLoud ? EdgeFader::Start::FadeInIfLoud : EdgeFader::Start::FadeIn);
    server.retake();
    server.pull(3 * Fade);
    // The new source starts right after the fade, or after what is heard now
    // (and the lead), never within the fade.
    const qint64 begins = std::max(fadeEnd, server.heard + 20);
    QCOMPARE(server.frames(), begins + 3 * Fade);
    QCOMPARE(server.numberAt(begins), 1);
    QVERIFY(server.gainAt(begins) > 0.0 && server.gainAt(begins) < 0.01);
    QCOMPARE(server.gainAt(begins + Fade), 1.0);
    QCOMPARE(fader.sourceFramesAt(begins), 0);
    QCOMPARE(fader.sourceFramesAt(begins + 10), 10);
    // The first source up to its fade, the second from its first frame.
    Server firstPart(fader);
    firstPart.tape.assign(server.tape.begin(), server.tape.begin() + std::ptrdiff_t(2 * fadeEnd));
    QVERIFY(!flaw(firstPart));
    Server secondPart(fader);
    secondPart.tape.assign(server.tape.begin() + std::ptrdiff_t(2 * fadeEnd), server.tape.end());
    if (const auto reason = flaw(secondPart))
        QFAIL(qPrintable(*reason));
}

void TestEdgeFader::aStartIsFadedInUnlessItIsQuiet_data()
{
    QTest::addColumn<float>("first");
    QTest::addColumn<bool>("ifLoud");
    QTest::addColumn<bool>("faded");
    QTest::newRow("quiet, at a song's start") << 0.0f << true << false;
    QTest::newRow("nearly quiet, at a song's start") << 0.005f << true << false;
    QTest::newRow("loud, at a song's start") << 0.5f << true << true;
    QTest::newRow("quiet, mid-song") << 0.0f << false << true;
}

void TestEdgeFader::aStartIsFadedInUnlessItIsQuiet()
{
    QFETCH(float, first);
    QFETCH(bool, ifLoud);
    QFETCH(bool, faded);
    EdgeFader fader;
    fader.prepare(Rate, 2, Rate);
    CountingSource source(Rate, first);
    fader.setSource(&source, ifLoud ? EdgeFader::Start::FadeInIfLoud : EdgeFader::Start::FadeIn);
    Server server(fader);
    server.pull(3 * Fade);
    QCOMPARE(fadedFrames(server, 1), faded ? qint64(Fade - 1) : qint64(0));
    QCOMPARE(server.gainAt(Fade), 1.0);
}

void TestEdgeFader::silenceFirst()
{
    EdgeFader fader;
    fader.prepare(Rate, 2, Rate);
    CountingSource source(Rate, 1.0f);
    fader.setSource(&source, EdgeFader::Start::FadeIn, 100);
    Server server(fader);
    server.pull(50);
    server.pull(100 + 2 * Fade);
    for (qint64 i = 0; i < 100; ++i)
        QCOMPARE(server.gainAt(i), 0.0);
    QCOMPARE(server.numberAt(100), 1);
    QVERIFY(server.gainAt(100) < 0.01);
    QCOMPARE(fader.sourceFramesAt(100), 0);
    QCOMPARE(fader.sourceFramesAt(110), 10);
    QVERIFY(!flaw(server));
}

void TestEdgeFader::whatIsHeardIsCountedInTheSourcesFrames()
{
    EdgeFader fader;
    fader.prepare(Rate, 2, 2 * Rate);
    CountingSource source(10 * Rate);
    fader.setSource(&source, EdgeFader::Start::FadeIn);
    Server server(fader, 10);
    server.pull(30000);
    server.hear(12345);
    QCOMPARE(fader.sourceFramesAt(server.heard), 12345);
    fader.fadeOut(EdgeFader::After::Keep);
    server.retake();
    server.pull(30000);
    // Heard as the stream plays on: the fade's frames, then the silence (which
    // counts nothing).
    for (qint64 at :
        { qint64(12345), qint64(12355), qint64(12355 + Fade / 2), qint64(12355 + Fade), qint64(20000) })
        QCOMPARE(fader.sourceFramesAt(at), std::min(at, qint64(12355 + Fade)));
    QCOMPARE(fader.resumesAt(), 12355 + Fade);
}

void TestEdgeFader::takesBackNoMoreThanItKept()
{
    EdgeFader fader;
    // Room for a tenth of a second only.
    fader.prepare(Rate, 2, 0);
    CountingSource source(10 * Rate);
    fader.setSource(&source, EdgeFader::Start::FadeIn);
    Server server(fader);
    server.pull(Rate);
    server.hear(1000);
    fader.fadeOut(EdgeFader::After::Keep);
    const qint64 taken = server.retake();
    QVERIFY(taken > 0 && taken < Rate - 1000);
    server.pull(Rate);
    if (const auto reason = flaw(server))
        QFAIL(qPrintable(*reason));
    QCOMPARE(fadedFrames(server, Fade), qint64(Fade));
}

QTEST_GUILESS_MAIN(TestEdgeFader)
#include "tst_edgefader.moc"
