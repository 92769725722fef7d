// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/pulseoutput.h"

#include "engine/output/audiosource.h"
#include "engine/output/mixervolume.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pulse/pulseaudio.h>

namespace {

QString pulseError(pa_context *context)
{
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

QString noAnswerError()
{
    return QStringLiteral("The sound server did not answer within %1 ms").arg(PulseOutput::ServerAnswerMs);
}

void unref(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

static_assert(PA_VOLUME_NORM == MixerSteps);

pa_cvolume mixerVolume(double volume, int channels)
{
    pa_cvolume levels {};
    pa_cvolume_set(&levels, unsigned(channels), pa_volume_t(mixerStep(volume)));
    return levels;
}

timeval inMs(int ms)
{
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(ms) * PA_USEC_PER_MSEC);
    return when;
}

// While the ring runs short: before the server plays the stream (it just
// started), try again this soon; while it plays, this soon at first, then, while
// nothing more comes, twice as late each time up to the last, and never later
// than half of what is left to hear.
constexpr int RetryMs = 4;
constexpr int RetryPlayingMs = 50;
constexpr int RetryAtMostMs = 400;

} // namespace

// Holds the loop lock for its life: every member that touches libpulse's objects
// from outside the loop's thread takes one, and the steps it calls take it as a
// proof that the lock is held.
class PulseOutput::LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

PulseOutput::PulseOutput() = default;

PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    {
        const LoopLock lock(m_loop);
        dropStream(lock);
        dropContext(lock);
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void PulseOutput::switchSource(AudioSource *source)
{
    const LoopLock lock(m_loop);
    m_source = source;
}

bool PulseOutput::openStream(int sampleRate, int channels, AudioSource *source)
{
    m_noServer = false;
    if (!startLoop())
        return false;
    const LoopLock lock(m_loop);
    dropStream(lock);
    if (!connectContext(lock) || !createStream(lock, sampleRate, channels))
        return false;
    m_source = source;
    if (!connectStream(lock)) {
        dropStream(lock);
        return false;
    }
    m_error.clear();
    return true;
}

bool PulseOutput::startLoop()
{
    if (m_loop)
        return true;
    m_loop = pa_threaded_mainloop_new();
    // Named before it starts: afterwards the name would go to the calling thread.
    if (m_loop)
        pa_threaded_mainloop_set_name(m_loop, "orvatune-pulse");
    if (m_loop && pa_threaded_mainloop_start(m_loop) == 0)
        return true;
    m_error = QStringLiteral("The sound server's client could not start");
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    return false;
}

bool PulseOutput::createStream(const LoopLock &lock, int sampleRate, int channels)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, std::uint32_t(sampleRate), std::uint8_t(channels) };
    pa_channel_map map {};
    pa_channel_map_init_extend(&map, std::uint8_t(channels), PA_CHANNEL_MAP_DEFAULT);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    const QByteArray name = m_mediaName.isEmpty() ? QByteArrayLiteral("Orvatune") : m_mediaName.toUtf8();
    m_stream = pa_stream_new_with_proplist(m_context, name.constData(), &spec, &map, properties);
    pa_proplist_free(properties);
    if (!m_stream) {
        m_error = QStringLiteral("The sound server refused the stream: ") % pulseError(m_context);
        return false;
    }
    m_rate = sampleRate;
    m_channels = channels;
    m_sinkLatencyUs = -1;
    m_written = 0;
    undrain(&lock);
    m_lost = false;
    pa_stream_set_state_callback(m_stream, &PulseOutput::streamStateChanged, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::streamWritable, this);
    return true;
}

bool PulseOutput::connectStream(const LoopLock &lock)
{
    const pa_sample_spec *spec = pa_stream_get_sample_spec(m_stream);
    pa_buffer_attr attributes {};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(BufferMs) * PA_USEC_PER_MSEC, spec));
    attributes.prebuf = std::uint32_t(pa_usec_to_bytes(pa_usec_t(StartMs) * PA_USEC_PER_MSEC, spec));
    attributes.minreq = std::uint32_t(pa_usec_to_bytes(pa_usec_t(MinRequestMs) * PA_USEC_PER_MSEC, spec));
    attributes.fragsize = std::uint32_t(-1);
    // The server's own latency is not fitted into the buffer (no
    // PA_STREAM_ADJUST_LATENCY): it then renders more at a time and asks for a
    // refill as seldom. Commands stay quick however much is rendered ahead: a
    // rewrite (retake()), a cork or a flush makes the server take back what it
    // rendered of the stream.
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    const pa_cvolume volume = mixerVolume(m_volume, m_channels);
    if (m_volume >= 0)
        m_serverGain = double(pa_sw_volume_to_linear(volume.values[0]));
    const bool ready = pa_stream_connect_playback(
                           m_stream, nullptr, &attributes, flags, m_volume >= 0 ? &volume : nullptr, nullptr)
            == 0
        && waitFor(lock,
            [](PulseOutput *self) {
                const pa_stream_state_t state = pa_stream_get_state(self->m_stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            })
        && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    if (ready) {
        askVolume(&lock);
        askSinkLatency(&lock);
    }
    if (!ready)
        m_error = m_timedOut
            ? noAnswerError()
            : QStringLiteral("The sound server refused the stream: ") % pulseError(m_context);
    return ready;
}

bool PulseOutput::connectContext(const LoopLock &lock)
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    dropContext(lock);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Orvatune");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "orvatune");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "orvatune");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Orvatune", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        m_error = QStringLiteral("The sound server's client could not start");
        return false;
    }
    pa_context_set_state_callback(m_context, &PulseOutput::contextStateChanged, this);
    // Never start a server of our own: no server means the fallback output.
    const bool connected = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0
        && waitFor(lock,
            [](PulseOutput *self) {
                const pa_context_state_t state = pa_context_get_state(self->m_context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            })
        && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (connected) {
        // The mixer's changes to our stream come back as events.
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *context, pa_subscription_event_type_t type, std::uint32_t index, void *self) {
                contextEvent(context, int(type), index, self);
            },
            this);
        unref(pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
        return true;
    }
    const int reason = pa_context_errno(m_context);
    m_noServer = !m_timedOut
        && (reason == PA_ERR_CONNECTIONREFUSED || reason == PA_ERR_INVALIDSERVER
            || reason == PA_ERR_NOENTITY);
    m_error
        = m_timedOut ? noAnswerError() : QStringLiteral("No sound server answers: ") % pulseError(m_context);
    dropContext(lock);
    return false;
}

// Waits, letting the loop run, until done() or ServerAnswerMs have passed.
bool PulseOutput::waitFor(const LoopLock &, bool (*done)(PulseOutput *))
{
    m_timedOut = false;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    const timeval deadline = inMs(ServerAnswerMs);
    pa_time_event *timer = api->time_new(
        api, &deadline,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            auto *output = static_cast<PulseOutput *>(self);
            output->m_timedOut = true;
            pa_threaded_mainloop_signal(output->m_loop, 0);
        },
        this);
    while (!done(this) && !m_timedOut)
        pa_threaded_mainloop_wait(m_loop);
    api->time_free(timer);
    return !m_timedOut;
}

void PulseOutput::dropContext(const LoopLock &)
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseOutput::dropStream(const LoopLock &lock)
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    for (pa_time_event **timer : { &m_retry, &m_volumeStep }) {
        if (*timer)
            api->time_free(*timer);
        *timer = nullptr;
    }
    m_rampStep = m_rampSteps = 0;
    m_rampBusy = false;
    m_serverGain = -1.0;
    undrain(&lock);
    m_active = false;
    m_source = nullptr;
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseOutput::start()
{
    if (!m_stream)
        return;
    const LoopLock lock(m_loop);
    m_active = true;
    // Other streams may have changed it since.
    askSinkLatency(&lock);
    // Written first: uncorked empty, the server would run on through silence and
    // drop the first frames that come after it.
    fill();
    unref(pa_stream_cork(m_stream, 0, nullptr, nullptr));
    // The cork made the last report of where the server reads out of date; a
    // retake soon after needs a new one.
    unref(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
}

void PulseOutput::pause()
{
    if (!m_stream)
        return;
    const LoopLock lock(m_loop);
    m_active = false;
    unref(pa_stream_cork(m_stream, 1, nullptr, nullptr));
}

void PulseOutput::flush()
{
    if (!m_stream)
        return;
    const LoopLock lock(m_loop);
    undrain(&lock);
    unref(pa_stream_flush(m_stream, nullptr, nullptr));
    unref(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
    m_written = 0;
    m_rewrite = 0;
}

qint64 PulseOutput::retake()
{
    if (!m_stream)
        return 0;
    const LoopLock lock(m_loop);
    const qint64 lead = qint64(std::ceil(RetakeLeadMs * m_rate / 1000.0)) + shortRenderAhead();
    const qint64 offered = m_source ? std::clamp<qint64>(unheardLocked() - lead, 0, m_written) : 0;
    const qint64 taken = m_source ? qint64(m_source->takeBack(std::size_t(offered))) : 0;
    if (taken > 0) {
        // The next write goes over the last frames written; the server rewinds to
        // render them anew.
        undrain(&lock);
        m_written -= taken;
        m_rewrite += taken;
    }
    fill();
    return taken;
}

qint64 PulseOutput::leadingSilence() const
{
    if (!m_stream)
        return 0;
    const LoopLock lock(m_loop);
    const qint64 ahead = shortRenderAhead();
    return ahead > 0 ? ahead + qint64(std::ceil(RetakeLeadMs * m_rate / 1000.0)) : 0;
}

// With the loop lock held: how far the sink renders ahead of what is heard, where
// that is short (else 0).
qint64 PulseOutput::shortRenderAhead() const
{
    if (m_sinkLatencyUs < 0 || m_sinkLatencyUs > qint64(ShortRenderAheadMs) * 1000)
        return 0;
    return m_sinkLatencyUs * m_rate / 1000000;
}

// With the loop lock held (`lock`, or on the loop's thread): asks the server how
// far ahead the sink renders (its latency as configured, which the stream with
// the lowest one sets); sinkRead() keeps it.
void PulseOutput::askSinkLatency(const LoopLock *)
{
    if (m_stream && m_context)
        unref(pa_context_get_sink_info_by_index(
            m_context, pa_stream_get_device_index(m_stream), &PulseOutput::sinkRead, this));
}

void PulseOutput::sinkRead(pa_context *, const pa_sink_info *info, int last, void *self)
{
    if (!last && info)
        static_cast<PulseOutput *>(self)->m_sinkLatencyUs = qint64(info->configured_latency);
}

void PulseOutput::holdThread(const std::function<void()> &work)
{
    if (!m_loop) {
        work();
        return;
    }
    const LoopLock lock(m_loop);
    work();
}

void PulseOutput::close()
{
    if (!m_loop)
        return;
    const LoopLock lock(m_loop);
    dropStream(lock);
}

// With the loop lock held (`lock`, or on the loop's thread): the stream is not
// drained, nor on its way to be; what it holds is counted by its indexes.
void PulseOutput::undrain(const LoopLock *)
{
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    m_drained = false;
    m_heardAtUs = -1;
}

bool PulseOutput::isOpen() const
{
    return m_stream && !m_lost.load(std::memory_order_acquire);
}

namespace {
qint64 steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

qint64 PulseOutput::unheardFrames() const
{
    if (!m_stream)
        return 0;
    const LoopLock lock(m_loop);
    return unheardLocked();
}

// With the loop lock held.
qint64 PulseOutput::unheardLocked() const
{
    // Drained, the stream holds nothing; what the sink rendered of it runs out
    // by the clock.
    const qint64 heardAt = m_heardAtUs.load(std::memory_order_acquire);
    if (m_drained && heardAt >= 0)
        return std::clamp<qint64>((heardAt - steadyUs()) * m_rate / 1000000, 0, m_written);
    qint64 frames = m_written;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt) {
        // From the server's last report, run on by the clock only while it says
        // the stream plays. libpulse's own interpolation (pa_stream_get_latency)
        // runs on while the server holds back a stream shorter than its start
        // threshold, and then counts a short song heard before it is played.
        // A rewrite may put the write index behind the read index for a while: the
        // server renders those frames again.
        const qint64 frameBytes = qint64(sizeof(float)) * m_channels;
        const qint64 queued = (timing->write_index - timing->read_index) / frameBytes;
        const qint64 atSink = qint64(timing->sink_usec * pa_usec_t(m_rate) / PA_USEC_PER_SEC);
        // The report took its way here: what it says was a little earlier still
        // (as libpulse's own count has it).
        const qint64 playedSince = timing->playing
            ? qint64((pa_timeval_age(&timing->timestamp) + timing->transport_usec) * pa_usec_t(m_rate)
                / PA_USEC_PER_SEC)
            : 0;
        frames = queued + atSink - playedSince;
    } else {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(m_stream, &latency, &negative) == 0)
            frames = negative ? 0 : qint64(latency * pa_usec_t(m_rate) / PA_USEC_PER_SEC);
    }
    return std::clamp<qint64>(frames, 0, m_written);
}

bool PulseOutput::isPlaying() const
{
    if (!m_stream)
        return false;
    const LoopLock lock(m_loop);
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    return timing && timing->playing;
}

bool PulseOutput::allHeard() const
{
    const qint64 heardAt = m_heardAtUs.load(std::memory_order_acquire);
    return heardAt >= 0 && steadyUs() >= heardAt;
}

void PulseOutput::setMediaName(const QString &name)
{
    m_mediaName = name;
    if (!m_stream)
        return;
    const LoopLock lock(m_loop);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, name.isEmpty() ? "Orvatune" : name.toUtf8().constData());
    unref(pa_stream_proplist_update(m_stream, PA_UPDATE_REPLACE, properties, nullptr, nullptr));
    pa_proplist_free(properties);
}

void PulseOutput::setVolume(double volume)
{
    if (!m_loop) {
        m_volume = volume;
        return;
    }
    const LoopLock lock(m_loop);
    m_volume = volume;
    if (m_stream && m_context && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        rampVolume(lock);
}

// With the loop lock held: moves the stream's volume at the server to m_volume
// in steps. The server applies a volume at once, from the frame it plays (it
// renders anew what it rendered ahead), so one change from 1.0 to 0.2 is a step
// of the wave as large as the wave itself; steps of at most 1/VolumeStepsPerGain
// of the gain each are below a half-scale 60 Hz sine's own from one frame to the
// next. Each is sent once the server has taken the one before, and no sooner than
// what the sink renders ahead is played, where that is short (the server then
// shows only the last of those sent meanwhile); a ramp lasts VolumeRampAtMostMs
// at the most.
void PulseOutput::rampVolume(const LoopLock &)
{
    const double target = double(pa_sw_volume_to_linear(mixerVolume(m_volume, m_channels).values[0]));
    const double from = m_serverGain >= 0 ? m_serverGain : target;
    const double spacingMs
        = std::max(VolumeStepMs, double(shortRenderAhead()) * 1000.0 / std::max(1, m_rate));
    const auto most = std::max<qint64>(1, qint64(VolumeRampAtMostMs / spacingMs));
    m_rampFrom = from;
    m_rampTo = target;
    m_rampSteps
        = std::clamp<qint64>(qint64(std::ceil(std::fabs(target - from) * VolumeStepsPerGain)), 1, most);
    m_rampStep = 0;
    m_rampSpacingUs = qint64(spacingMs * 1000.0);
    if (!m_rampBusy)
        sendVolumeStep();
}

// With the loop lock held: the next step of the ramp (the last one is the very
// volume asked for).
void PulseOutput::sendVolumeStep()
{
    ++m_rampStep;
    pa_cvolume levels = mixerVolume(m_volume, m_channels);
    if (m_rampStep < m_rampSteps) {
        const double gain = m_rampFrom + (m_rampTo - m_rampFrom) * double(m_rampStep) / double(m_rampSteps);
        pa_cvolume_set(&levels, unsigned(m_channels), pa_sw_volume_from_linear(gain));
        m_serverGain = gain;
    } else {
        m_serverGain = m_rampTo;
    }
    m_rampBusy = true;
    unref(pa_context_set_sink_input_volume(
        m_context, pa_stream_get_index(m_stream), &levels, &PulseOutput::volumeStepTaken, this));
}

void PulseOutput::volumeStepTaken(pa_context *, int, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    output->m_rampBusy = false;
    if (!output->m_stream)
        return;
    if (output->m_rampStep >= output->m_rampSteps) {
        // Done: what the server has now is told, as a change in the mixer is.
        output->askVolume(nullptr);
        return;
    }
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(output->m_loop);
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(output->m_rampSpacingUs));
    if (output->m_volumeStep) {
        api->time_restart(output->m_volumeStep, &when);
        return;
    }
    output->m_volumeStep = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            auto *output = static_cast<PulseOutput *>(self);
            if (output->m_stream && output->m_context && !output->m_rampBusy
                && output->m_rampStep < output->m_rampSteps)
                output->sendVolumeStep();
        },
        output);
}

void PulseOutput::setVolumeListener(VolumeListener listener)
{
    if (!m_loop) {
        m_volumeListener = std::move(listener);
        return;
    }
    const LoopLock lock(m_loop);
    m_volumeListener = std::move(listener);
}

// With the loop lock held (`lock`, or on the loop's thread): asks the server for
// our sink input's volume, which sinkInputRead() hands on.
void PulseOutput::askVolume(const LoopLock *)
{
    if (m_stream && m_context)
        unref(pa_context_get_sink_input_info(
            m_context, pa_stream_get_index(m_stream), &PulseOutput::sinkInputRead, this));
}

void PulseOutput::contextEvent(pa_context *, int type, std::uint32_t index, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // The steps of our own ramp are not told: only where it ends.
    const bool ramping = output->m_rampBusy || output->m_rampStep < output->m_rampSteps;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && kind == PA_SUBSCRIPTION_EVENT_CHANGE
        && output->m_stream && index == pa_stream_get_index(output->m_stream) && !ramping)
        output->askVolume(nullptr);
}

void PulseOutput::sinkInputRead(pa_context *, const pa_sink_input_info *info, int last, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (last || !info || !output->m_stream || info->index != pa_stream_get_index(output->m_stream))
        return;
    // The mixer may boost a stream past 100 %: the device's scale ends there.
    const double volume = std::min(double(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM, 1.0);
    output->m_serverGain = double(pa_sw_volume_to_linear(pa_cvolume_max(&info->volume)));
    if (output->m_volume >= 0)
        output->m_volume = volume;
    if (output->m_volumeListener)
        output->m_volumeListener(volume);
}

// On the loop's thread with its lock held (or from start() and retake()): hands
// the server what it asks for, as far as the source has it, and first what goes
// over the frames retake() took back.
void PulseOutput::fill()
{
    if (!m_active || !m_stream || !m_source || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    const std::size_t frameBytes = sizeof(float) * std::size_t(m_channels);
    const std::size_t writable = pa_stream_writable_size(m_stream);
    if (writable == std::size_t(-1))
        return;
    std::size_t wanted = std::max(writable, std::size_t(m_rewrite) * frameBytes);
    std::size_t written = 0;
    while (wanted - written >= frameBytes) {
        void *data = nullptr;
        std::size_t size = wanted - written;
        if (pa_stream_begin_write(m_stream, &data, &size) < 0 || !data)
            return;
        const std::size_t frames = size / frameBytes;
        const std::size_t got = frames ? m_source->render(static_cast<float *>(data), frames) : 0;
        if (got == 0) {
            pa_stream_cancel_write(m_stream);
            break;
        }
        // Frames after the last one (a song of the same format over one whose last
        // frame the server had taken): the stream holds them, and is counted by its
        // indexes again, not as drained.
        if (m_drain || m_drained)
            undrain(nullptr);
        pa_stream_write(
            m_stream, data, got * frameBytes, nullptr, -m_rewrite * qint64(frameBytes), PA_SEEK_RELATIVE);
        m_rewrite = 0;
        m_written += qint64(got);
        written += got * frameBytes;
        if (got < frames)
            break;
    }
    if (written >= writable || m_source->holding())
        return;
    if (m_source->drained()) {
        // The last frame is handed over: the server says when it was heard, and
        // starts what is queued even when it is shorter than its start threshold.
        if (!m_drain && !m_drained)
            m_drain = pa_stream_drain(m_stream, &PulseOutput::drainDone, this);
        return;
    }
    m_source->wakeProducer();
    armRetry(written > 0);
}

// The ring ran short: the output looks again itself, soon while the server does
// not play the stream yet (it just started, or is held back as shorter than the
// start threshold until drained), else soon at first and further apart while
// nothing comes (at a song's end, while the device waits for a next song), but
// before what is left to hear has run out.
void PulseOutput::armRetry(bool progressed)
{
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    qint64 inMsFromNow = RetryMs;
    if (timing && timing->playing) {
        const qint64 leftMs = m_rate > 0 ? unheardLocked() * 1000 / m_rate : 0;
        m_retryMs
            = progressed || m_retryMs == 0 ? RetryPlayingMs : std::min<qint64>(2 * m_retryMs, RetryAtMostMs);
        inMsFromNow = std::clamp<qint64>(std::min(m_retryMs, leftMs / 2), RetryMs, RetryAtMostMs);
    } else {
        m_retryMs = 0;
    }
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    const timeval when = inMs(int(inMsFromNow));
    if (m_retry) {
        api->time_restart(m_retry, &when);
        return;
    }
    m_retry = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            static_cast<PulseOutput *>(self)->fill();
        },
        this);
}

// With the loop lock held: the stream is gone; the producer is told at once, so
// that the device hears of it without waiting for its next refill.
void PulseOutput::markLost()
{
    m_lost.store(true, std::memory_order_release);
    if (m_source)
        m_source->wakeProducer();
}

void PulseOutput::contextStateChanged(pa_context *context, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        output->markLost();
    pa_threaded_mainloop_signal(output->m_loop, 0);
}

void PulseOutput::streamStateChanged(pa_stream *stream, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        output->markLost();
    pa_threaded_mainloop_signal(output->m_loop, 0);
}

void PulseOutput::streamWritable(pa_stream *, std::size_t, void *self)
{
    static_cast<PulseOutput *>(self)->fill();
}

// The server took the last frame: what the sink rendered of the stream ahead of
// what is heard is heard next, as long as it says it is (a sink that renders far
// ahead says so long before the last frame sounds).
void PulseOutput::drainDone(pa_stream *stream, int success, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    unref(output->m_drain);
    output->m_drain = nullptr;
    if (!success)
        return;
    output->m_drained = true;
    unref(pa_stream_update_timing_info(
        stream,
        [](pa_stream *stream, int success, void *self) {
            auto *output = static_cast<PulseOutput *>(self);
            const pa_timing_info *timing = success ? pa_stream_get_timing_info(stream) : nullptr;
            if (!output->m_drained || output->m_stream != stream)
                return;
            const qint64 left = timing ? qint64(timing->sink_usec)
                    - qint64(pa_timeval_age(&timing->timestamp) + timing->transport_usec)
                                       : 0;
            output->m_heardAtUs.store(steadyUs() + std::max<qint64>(0, left), std::memory_order_release);
        },
        output));
}
