/*
 * Plays a constant level with a short louder step about every half second into one PulseAudio
 * device, records another, and works out when the steps arrived. The constructor finds both
 * devices by name, start() opens and runs them, and the callbacks play and record fill arrays
 * sized beforehand. Each array has one writing callback, which publishes its entries by a release
 * store of a count; readers load the count with acquire and look only at what lies below it.
 * arrivals() groups the recorded callbacks into deliveries and places each step within its
 * delivery.
 */
#include "ClickProbe.hpp"

#include <stdexcept>

namespace lx4click {

namespace {

// Must not be zero: record() takes frames of exact silence for gaps, so the level between steps
// has to differ from it.
constexpr float kLevel = 0.1f;
constexpr float kStepLevel = 0.6f;
constexpr double kStepSeconds = 0.02;
constexpr double kClickSeconds = 0.5;
// Callbacks this close together are one delivery.
constexpr double kOneDeliverySeconds = 0.00025;
// Room for an hour of callbacks and clicks, allocated before any runs.
constexpr std::size_t kMostCallbacks = 4000000;
constexpr std::size_t kMostClicks = 8000;
// Frames of exact silence on both channels that make a gap.
constexpr std::uint32_t kGapFrames = 8;

Clock::time_point plus(Clock::time_point at, double seconds)
{
    return at + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Returns the first match in the order of the list, which is the earliest only if the times
// ascend. A time equal to `after` does not count, one exactly `window` later does.
std::optional<Clock::time_point> firstAfter(const std::vector<Clock::time_point>& times, Clock::time_point after,
                                            double window)
{
    for (const Clock::time_point& time : times)
        if (time > after && secondsBetween(after, time) <= window)
            return time;
    return std::nullopt;
}

ClickProbe::ClickProbe(const std::string& bus, const std::string& source)
{
    const ma_backend backends[1] = {ma_backend_pulseaudio};
    if (ma_context_init(backends, 1, nullptr, &context_) != MA_SUCCESS)
        throw std::runtime_error("no miniaudio context on the audio server");
    contextMade_ = true;
    ma_device_info* playback = nullptr;
    ma_device_info* capture = nullptr;
    ma_uint32 playbackCount = 0, captureCount = 0;
    if (ma_context_get_devices(&context_, &playback, &playbackCount, &capture, &captureCount) != MA_SUCCESS)
        throw std::runtime_error("cannot list the audio server's devices");
    for (ma_uint32 i = 0; i < playbackCount; ++i)
        if (bus == playback[i].id.pulse)
            busId_ = playback[i].id;
    for (ma_uint32 i = 0; i < captureCount; ++i)
        if (source == capture[i].id.pulse)
            sourceId_ = capture[i].id;
    if (busId_.pulse[0] == '\0' || sourceId_.pulse[0] == '\0')
        throw std::runtime_error("the virtual LX-4's bus '" + bus + "' or source '" + source + "' is not listed");
    // Sized here, before a device runs, because the audio callbacks write by index: they need not
    // allocate, and the elements stay where they are while other threads read them.
    callbacks_.resize(kMostCallbacks);
    clicks_.resize(kMostClicks);
}

ClickProbe::~ClickProbe()
{
    if (playerOpen_)
        ma_device_uninit(&player_);
    if (recorderOpen_)
        ma_device_uninit(&recorder_);
    if (contextMade_)
        ma_context_uninit(&context_);
}

ma_device_config ClickProbe::captureConfig(bool low)
{
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.sampleRate = static_cast<ma_uint32>(kStreamRate);
    // Both settings ask for the same 8192 frames in all, 32 * 256 or 128 * 64; the low one has
    // smaller pieces and takes callbacks of whatever size comes.
    config.periodSizeInFrames = low ? 32 : 128;
    config.periods = low ? 256 : 64;
    config.noFixedSizedCallback = low ? MA_TRUE : MA_FALSE;
    config.performanceProfile = ma_performance_profile_low_latency;
    config.capture.pDeviceID = &sourceId_;
    config.capture.format = ma_format_f32;
    config.capture.channels = 2;
    return config;
}

ma_uint32 ClickProbe::grantedPeriod(bool low)
{
    // Opened but not started: miniaudio settles the period while it opens the device, so it can be
    // read at once. A result of zero means that the device could not be opened.
    ma_device device;
    ma_device_config config = captureConfig(low);
    config.dataCallback = [](ma_device*, void*, const void*, ma_uint32) {};
    if (ma_device_init(&context_, &config, &device) != MA_SUCCESS)
        return 0;
    const ma_uint32 period = device.capture.internalPeriodSizeInFrames;
    ma_device_uninit(&device);
    return period;
}

void ClickProbe::start()
{
    ma_device_config recorder = captureConfig(true);
    recorder.dataCallback = &ClickProbe::record;
    recorder.pUserData = this;
    if (ma_device_init(&context_, &recorder, &recorder_) != MA_SUCCESS)
        throw std::runtime_error("cannot open the reference capture stream");
    recorderOpen_ = true;

    ma_device_config player = ma_device_config_init(ma_device_type_playback);
    player.sampleRate = static_cast<ma_uint32>(kStreamRate);
    // A buffer that a busy machine does not run dry: its length only adds
    // to the server's share.
    player.periodSizeInFrames = 256;
    player.periods = 4;
    player.playback.pDeviceID = &busId_;
    player.playback.format = ma_format_f32;
    player.playback.channels = 2;
    player.dataCallback = &ClickProbe::play;
    player.pUserData = this;
    if (ma_device_init(&context_, &player, &player_) != MA_SUCCESS)
        throw std::runtime_error("cannot open the player on the bus");
    playerOpen_ = true;
    if (ma_device_start(&recorder_) != MA_SUCCESS || ma_device_start(&player_) != MA_SUCCESS)
        throw std::runtime_error("cannot start the player or the reference stream");
}

void ClickProbe::stop()
{
    if (playerOpen_)
        ma_device_stop(&player_);
    if (recorderOpen_)
        ma_device_stop(&recorder_);
}

void ClickProbe::play(ma_device* device, void* output, const void*, ma_uint32 frames)
{
    ClickProbe& self = *static_cast<ClickProbe*>(device->pUserData);
    const Clock::time_point now = Clock::now();
    const auto clickFrames = static_cast<std::uint64_t>(kClickSeconds * kStreamRate);
    const auto stepFrames = static_cast<std::uint64_t>(kStepSeconds * kStreamRate);
    // A step starts with the first callback after each half second.
    if (self.sinceClick_ >= clickFrames) {
        self.sinceClick_ = 0;
        const std::size_t n = self.clickCount_.load(std::memory_order_relaxed);
        if (n < self.clicks_.size()) {
            self.clicks_[n] = now;
            // Stored after the entry, with release, so that a reader that sees n + 1 also sees the
            // entry. The load above can be relaxed because only this callback writes the count.
            self.clickCount_.store(n + 1, std::memory_order_release);
        }
    }
    float* out = static_cast<float*>(output);
    // sinceClick_ counts frames and carries over, so a step longer than one callback goes on in
    // the next. At 48000 frames a second, for example, a step is 960 frames: three callbacks of
    // 256 and 192 frames of a fourth.
    for (ma_uint32 k = 0; k < frames; ++k, ++self.sinceClick_) {
        const float value = self.sinceClick_ < stepFrames ? kStepLevel : kLevel;
        out[2 * k] = value;
        out[2 * k + 1] = value;
    }
}

void ClickProbe::record(ma_device* device, void*, const void* input, ma_uint32 frames)
{
    ClickProbe& self = *static_cast<ClickProbe*>(device->pUserData);
    const Clock::time_point now = Clock::now();
    if (input == nullptr)
        return;
    // Runs of exact silence: the device's own gaps, not the plug-in's.
    const float* samples = static_cast<const float*>(input);
    // Sound on either channel ends a run, and silentRun_ outlives the callback, so a gap split
    // over two callbacks is one gap. The test for equality counts a run once, at its eighth frame,
    // however long it gets.
    for (ma_uint32 k = 0; k < frames; ++k) {
        if (samples[2 * k] != 0.0f || samples[2 * k + 1] != 0.0f) {
            self.silentRun_ = 0;
        } else if (++self.silentRun_ == kGapFrames) {
            const std::size_t n = self.gapCount_.load(std::memory_order_relaxed);
            if (n < kMostGaps)
                self.gapTimes_[n] = now;
            // Goes on counting when the times are full; gapsSince() needs the surplus.
            self.gapCount_.store(n + 1, std::memory_order_release);
        }
    }
    // -1 marks a callback without a step; otherwise this is the offset within the callback, since
    // the finder is given positions counted from the start of the recording.
    double step = -1.0;
    const auto first = static_cast<double>(self.recorded_);
    self.finder_.scan(static_cast<const float*>(input), frames, 2, first, [&](double at) { step = at - first; });
    self.recorded_ += frames;
    const std::size_t n = self.callbackCount_.load(std::memory_order_relaxed);
    if (n < self.callbacks_.size()) {
        self.callbacks_[n] = Callback{now, frames, step};
        self.callbackCount_.store(n + 1, std::memory_order_release);
    }
}

std::vector<Clock::time_point> ClickProbe::clicks() const
{
    const std::size_t n = clickCount_.load(std::memory_order_acquire);
    return std::vector<Clock::time_point>(clicks_.begin(), clicks_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::size_t ClickProbe::gapsSince(Clock::time_point from) const
{
    // Gaps beyond the ones kept came later than all of them.
    const std::size_t n = gapCount_.load(std::memory_order_acquire);
    std::size_t since = n > kMostGaps ? n - kMostGaps : 0;
    for (std::size_t i = 0; i < std::min(n, kMostGaps); ++i)
        if (gapTimes_[i] >= from)
            ++since;
    return since;
}

std::vector<ClickProbe::Callback> ClickProbe::callbacks() const
{
    const std::size_t n = callbackCount_.load(std::memory_order_acquire);
    return std::vector<Callback>(callbacks_.begin(), callbacks_.begin() + static_cast<std::ptrdiff_t>(n));
}

// Callbacks that come within a quarter millisecond of each other are one
// delivery, landed when the first came: [first, end) of each.
std::vector<std::pair<std::size_t, std::size_t>> ClickProbe::deliveriesOf(const std::vector<Callback>& all)
{
    std::vector<std::pair<std::size_t, std::size_t>> result;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Compared with the callback just before, not with the first of the group, so callbacks at
        // 0, 0.2 and 0.4 ms are one delivery. For i = 0 the test fails at once, so result has a
        // group before back() is used.
        if (i > 0 && secondsBetween(all[i - 1].at, all[i].at) < kOneDeliverySeconds)
            result.back().second = i + 1;
        else
            result.emplace_back(i, i + 1);
    }
    return result;
}

std::vector<Delivery> ClickProbe::deliveriesIn(const std::vector<Callback>& all)
{
    std::vector<Delivery> result;
    for (const auto& [first, end] : deliveriesOf(all)) {
        Delivery delivery{all[first].at, 0};
        for (std::size_t i = first; i < end; ++i)
            delivery.frames += all[i].frames;
        result.push_back(delivery);
    }
    return result;
}

std::vector<Delivery> ClickProbe::deliveries() const
{
    return deliveriesIn(callbacks());
}

std::vector<Clock::time_point> ClickProbe::arrivals() const
{
    // One copy serves both calls, so groups[g] and landed[g] speak of the same delivery even while
    // the recorder adds callbacks.
    const std::vector<Callback> all = callbacks();
    const std::vector<std::pair<std::size_t, std::size_t>> groups = deliveriesOf(all);
    const std::vector<Delivery> landed = deliveriesIn(all);
    std::vector<Clock::time_point> result;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::uint32_t before = 0;
        for (std::size_t i = groups[g].first; i < groups[g].second; ++i) {
            // Places the step relative to the middle of its delivery, which stands at the landing
            // time. With two callbacks of 32 frames and a step at frame 8 of the second, that is
            // 32 + 8 - 32 = 8 frames after it; a step at frame 0 of the first comes 32 frames
            // before it.
            if (all[i].step >= 0.0)
                result.push_back(plus(landed[g].at, (before + all[i].step - landed[g].frames / 2.0) / kStreamRate));
            before += all[i].frames;
        }
    }
    return result;
}

} // namespace lx4click
