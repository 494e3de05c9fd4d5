// A capture engine in simulated time: a host calling for blocks, a device
// delivering its stream in periods or in a sound server's cycles, a user
// changing the selection and switching the plug-in off and on, and the
// device manager's part done with the manager's own operations. Every frame
// carries the number of its stream and its position in it, so each played
// sample tells where it came from, and every render call is judged as it
// happens:
//
//  - nothing is played but frames of the stream the renderer may play now: a
//    stream started under the generation that stands, with no selection
//    change, deactivation or close since (counted by this simulation from
//    what it did, not read from the engine); positions only move forward
//    (but for a renderer that stopped: it starts again at phase 0 from the
//    frame its read position stands on);
//  - a waiting renderer starts in the first call whose fill reaches its
//    start level, with a frame that stands between the start level and
//    target + margin frames before the newest;
//  - a playing renderer goes on where it stopped, or, with the fill above
//    target + margin at the start of the call, from the newest `target`
//    frames;
//  - the trim, and the ratio the read position moves at, stay within
//    +-0.3 %;
//  - the late allowance stays within 2048, is 0 whenever the renderer is not
//    synchronised, and grows only after the ring has run dry.
//
// The levels (target, start level, margin) are the renderer's own, read
// after the call that used them; what they are is judged elsewhere.
#pragma once

#include "RenderRig.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace DISTRHO {
namespace render_test {

// ---- frames that say where they come from ----------------------------------

// Position p of a stream is (p + 1) / 2^24 in the left channel, exact up to
// 2^24 frames (6 minutes); the stream's number s is -s / 1024 in the right
// channel. Interpolating two frames of one stream keeps the right channel
// exactly and puts the left one between their positions.
constexpr double kPositionScale = 16777216.0;

inline float positionSample(uint64_t position) { return static_cast<float>(static_cast<double>(position + 1) / kPositionScale); }
inline float streamSample(uint32_t stream) { return -static_cast<float>(stream) / 1024.0f; }
inline double positionOf(float left) { return static_cast<double>(left) * kPositionScale - 1.0; }

// ---- the settings of a simulation ---------------------------------------------

struct HostSetting {
    double rate;
    uint32_t block;
};

// How the device delivers: every 128-frame period on its own, or a sound
// server's whole cycle at once (`quantum` frames at 48000 Hz, which
// miniaudio hands on in 128-frame callbacks, keeping the rest).
struct DeliverySetting {
    uint32_t quantum = 0;  // 0: periods
    double drift = 0.0;    // the device's clock against the nominal 44100 Hz
    // Each delivery is late by up to this fraction of a period or cycle.
    double lateness = 0.0;
    // Frames the device hands over at once when a stream starts.
    uint32_t backlog = 0;
    // Every other cycle this many frames at 48000 Hz instead (0: none).
    uint32_t alternate = 0;
};

// A window of time in seconds.
struct Window {
    double from;
    double to;
    bool contains(double t) const { return t >= from && t < to; }
};

class Simulation {
public:
    Simulation(HostSetting host, DeliverySetting delivery, uint64_t seed)
        : host_(host), delivery_(delivery), random_(seed), rig_(host.block)
    {
    }

    // ---- what happens, at seconds of simulated time ---------------------

    // The user selects another device; the manager wakes at once.
    void selectAnother(double at) { schedule(at, [this] { doSelect(nextDevice()); }); }
    // The user selects the device that is selected already.
    void selectTheSame(double at) { schedule(at, [this] { doSelect(selected_); }); }
    // The host switches the plug-in off, and on again `offFor` later.
    void deactivate(double at, double offFor)
    {
        schedule(at, [this, offFor] {
            rig_.capture().deactivate();
            active_ = false;
            ++epoch_;
            schedule(now_ + uniform(0.0, 0.05), [this] { cycle(); });
            schedule(now_ + offFor, [this] {
                rig_.capture().activate();
                active_ = true;
                schedule(now_ + uniform(0.0, 0.05), [this] { cycle(); });
            });
        });
    }
    // The manager finds the open stream quiet and closes it; it opens it
    // again a cycle later.
    void streamGoesQuiet(double at)
    {
        schedule(at, [this] {
            if (open_)
                open_->quiet = true;
            cycle();
            schedule(now_ + cyclePeriod_, [this] { cycle(); });
        });
    }
    // The device holds back what falls due in the window and hands it over
    // at its end (a stall), or drops it (an outage).
    void stall(Window w) { stalls_.push_back(w); }
    void outage(Window w) { outages_.push_back(w); }
    // The host makes no calls in the window, without deactivating.
    void pause(Window w) { pauses_.push_back(w); }
    // The host calls once `by` seconds late, and makes the calls that fell
    // due meanwhile not at all (a host that stalled for a moment and lost
    // those blocks); then on time again.
    void lateCall(double at, double by) { lateCalls_.push_back(Window{at, at + by}); }
    // The first stream opened from `at` on meets a selection change while
    // its device is being opened, after the manager took its generation.
    void raceAt(double at)
    {
        races_.push_back(at);
        std::sort(races_.begin(), races_.end());
    }
    // The device's last callback comes while the manager closes it.
    void lastCallbackAtClose(bool on) { lastCallbackAtClose_ = on; }

    // ---- running -------------------------------------------------------------

    // Selects the first device, activates and runs until `seconds`.
    void run(double seconds)
    {
        schedule(0.0, [this] {
            rig_.capture().activate();
            active_ = true;
            doSelect(nextDevice());
        });
        regularCycle();
        for (uint64_t b = 0;; ++b) {
            const std::optional<double> at = callTime(b);
            if (!at)
                continue;
            const double nextCall = *at;
            while (true) {
                const double nextEvent = std::min(events_.empty() ? INFINITY : events_.top().time, nextDeliveryTime());
                if (nextEvent > nextCall || nextEvent >= seconds)
                    break;
                now_ = nextEvent;
                if (!events_.empty() && events_.top().time == nextEvent) {
                    const auto what = events_.top().what;
                    events_.pop();
                    what();
                } else {
                    deliverDue();
                }
            }
            if (nextCall >= seconds)
                break;
            now_ = nextCall;
            call();
        }
    }

    // ---- what it saw -----------------------------------------------------------

    struct Call {
        double time;
        uint32_t fill;     // at the start of the call
        uint32_t target;   // the renderer's, for this call
        bool synchronised; // the renderer followed the stream it may play
        bool played;       // any sample
        bool full;         // every sample
        bool ranDry;
        bool restarted;    // stopped playing with the ring holding what a frame needs
        bool started;
        uint32_t stream;   // the stream it may play (0: none)
        double trim;       // after the call
    };

    const std::vector<Call>& calls() const { return calls_; }
    uint64_t failureCount() const { return failureCount_; }
    Rig& rig() { return rig_; }
    double blockSeconds() const { return host_.block / host_.rate; }
    // Counts of what the run went through.
    int streamsOpened() const { return static_cast<int>(stream_); }
    int skips() const { return skips_; }
    int starts() const { return starts_; }
    int allowanceRises() const { return allowanceRises_; }
    // Streams whose start was recorded under a generation that had moved
    // since the manager took it.
    int staleStarts() const { return staleStarts_; }
    // Streams whose start was recorded before any host call since the last
    // callback of the stream they replaced.
    int quickReplacements() const { return quickReplacements_; }
    // The most frames the device handed over between two host calls.
    uint32_t largestDelivery() const { return largestDelivery_; }

    std::string summary() const
    {
        std::string out = std::to_string(failureCount_) + " failures in " + std::to_string(calls_.size()) + " calls";
        for (const std::string& f : failures_)
            out += "\n  " + f;
        return out;
    }

private:
    struct Event {
        double time;
        uint64_t order;
        std::function<void()> what;
        bool operator>(const Event& other) const { return time != other.time ? time > other.time : order > other.order; }
    };

    // One opening of a device.
    struct Stream {
        uint32_t number;
        std::string device;
        uint32_t epoch = 0;      // counted by this simulation when the manager took its generation
        bool published = false;  // its start recorded with the engine
        bool quiet = false;
        uint64_t produced = 0;   // positions the device has produced
        int64_t newestStored = -1;
        // Its schedule of deliveries: when the next falls due, and when it
        // comes (late by up to the setting's lateness).
        uint64_t deliveries = 0;
        double owed = 0.0;
        double nominal = 0.0;
        double nextDue = 0.0;
    };

    void schedule(double at, std::function<void()> what) { events_.push(Event{at, order_++, std::move(what)}); }

    double uniform(double from, double to) { return std::uniform_real_distribution<double>(from, to)(random_); }

    std::string nextDevice() { return "LX-4 #" + std::to_string(++deviceCount_); }

    void fail(const std::string& what)
    {
        ++failureCount_;
        if (failures_.size() < 12) {
            char when[64];
            std::snprintf(when, sizeof(when), "at %.4f s (call %zu): ", now_, calls_.size());
            failures_.push_back(when + what);
        }
    }

    // ---- the host's side ----------------------------------------------------

    // When the host makes its call for block b: none while it pauses; a
    // late call when it is back, and none of those that fell due meanwhile.
    std::optional<double> callTime(uint64_t b) const
    {
        const double due = static_cast<double>(b) * blockSeconds();
        for (const Window& w : pauses_) {
            if (w.contains(due))
                return std::nullopt;
        }
        for (const Window& w : lateCalls_) {
            if (w.contains(due))
                return due - blockSeconds() < w.from ? std::optional<double>(w.to) : std::nullopt;
        }
        return due;
    }

    void regularCycle()
    {
        schedule(now_ + cyclePeriod_, [this] {
            cycle();
            regularCycle();
        });
    }

    void doSelect(const std::string& id)
    {
        rig_.capture().select(id.c_str());
        if (id == selected_)
            return;
        selected_ = id;
        ++epoch_;
        schedule(now_ + uniform(0.0, 0.002), [this] { cycle(); });
    }

    // ---- the device manager's part ----------------------------------------------

    void cycle()
    {
        if (opening_)
            return; // the manager is busy opening; its cycle ends after that
        Input::Capture& engine = rig_.capture();
        const uint32_t snapshot = CaptureTestAccess::generation(engine);
        const uint32_t snapshotEpoch = epoch_;
        const bool wanted = active_ && !selected_.empty();
        if (open_) {
            const bool keep = wanted && open_->device == selected_ && open_->epoch == snapshotEpoch && !open_->quiet;
            if (!keep)
                close(snapshot, snapshotEpoch);
        }
        if (wanted && !open_) {
            // Opening takes a moment, as often as not less than a host
            // block: the new stream's start can be recorded before any host
            // call has seen the last callback of the stream closed just now.
            opening_ = true;
            const double started = now_ + uniform(0.0005, 0.02);
            if (!races_.empty() && races_.front() <= now_) {
                races_.erase(races_.begin());
                schedule((now_ + started) / 2, [this] { doSelect(nextDevice()); });
            }
            const std::string device = selected_;
            schedule(now_, [this, snapshot, snapshotEpoch, started, device] {
                // Still wanted: the generation is the one the cycle took.
                if (CaptureTestAccess::generation(rig_.capture()) != snapshot) {
                    opening_ = false;
                    return;
                }
                CaptureTestAccess::streamStarting(rig_.capture(), snapshot);
                schedule(started, [this, snapshot, snapshotEpoch, device] { startStream(snapshot, snapshotEpoch, device); });
            });
        }
    }

    void startStream(uint32_t snapshot, uint32_t snapshotEpoch, const std::string& device)
    {
        opening_ = false;
        open_ = Stream{};
        open_->number = ++stream_;
        open_->device = device;
        open_->epoch = snapshotEpoch;
        open_->nominal = now_ + deliveryInterval(0);
        open_->nextDue = open_->nominal + lateness(0);
        if (delivery_.backlog > 0)
            deliverFrames(*open_, delivery_.backlog);
        CaptureTestAccess::streamStarted(rig_.capture(), snapshot);
        open_->published = true;
        staleStarts_ += snapshotEpoch != epoch_;
        quickReplacements_ += lastCallbackUnseen_;
    }

    void close(uint32_t snapshot, uint32_t snapshotEpoch)
    {
        CaptureTestAccess::streamClosing(rig_.capture(), snapshot);
        if (snapshotEpoch == open_->epoch)
            ++epoch_; // a close nothing announced moves the generation
        if (lastCallbackAtClose_) {
            deliverFrames(*open_, kPeriod);
            lastCallbackUnseen_ = true;
        }
        open_.reset();
    }

    // ---- the device's side -----------------------------------------------------

    // The frames of delivery n: a period, or a server cycle.
    double deliveryFrames(uint64_t n) const
    {
        if (delivery_.quantum == 0)
            return kPeriod;
        const uint32_t quantum = delivery_.alternate != 0 && n % 2 == 1 ? delivery_.alternate : delivery_.quantum;
        return quantum * kSourceRate / 48000.0;
    }
    double deliveryInterval(uint64_t n) const { return deliveryFrames(n) / (kSourceRate * (1.0 + delivery_.drift)); }
    double lateness(uint64_t n) { return deliveryInterval(n) * uniform(0.0, delivery_.lateness); }

    double nextDeliveryTime() const
    {
        if (!open_)
            return INFINITY;
        double t = open_->nextDue;
        for (const Window& w : stalls_) {
            if (w.contains(t))
                t = w.to;
        }
        return t;
    }

    void deliverDue()
    {
        Stream& s = *open_;
        const bool dropped = std::any_of(outages_.begin(), outages_.end(), [&](const Window& w) { return w.contains(s.nextDue); });
        s.owed += deliveryFrames(s.deliveries);
        ++s.deliveries;
        s.nominal += deliveryInterval(s.deliveries);
        s.nextDue = std::max(s.nominal + lateness(s.deliveries), s.nextDue);
        // miniaudio hands a cycle on in 128-frame callbacks and keeps the rest.
        for (; s.owed >= kPeriod; s.owed -= kPeriod) {
            if (dropped)
                s.produced += kPeriod;
            else
                deliverFrames(s, kPeriod);
        }
    }

    void deliverFrames(Stream& s, uint32_t count)
    {
        interleaved_.resize(2 * static_cast<size_t>(count));
        for (uint32_t k = 0; k < count; ++k) {
            interleaved_[2 * k] = positionSample(s.produced + k);
            interleaved_[2 * k + 1] = streamSample(s.number);
        }
        const uint32_t stored = rig_.deliver(interleaved_.data(), count);
        if (stored > 0)
            s.newestStored = static_cast<int64_t>(s.produced + stored - 1);
        s.produced += count;
        deliveredSinceCall_ += count;
    }

    // ---- a host call and its judgement -------------------------------------------

    void call()
    {
        lastCallbackUnseen_ = false;
        Input::Capture& engine = rig_.capture();
        const CaptureRing& ring = rig_.ring();
        const uint32_t read = ring.read();
        const uint32_t written = ring.written();
        const uint32_t fill = written - read;
        const double phase = rig_.phase();
        const bool wasPlaying = rig_.playing();
        const uint32_t allowanceBefore = CaptureTestAccess::lateAllowance(engine);
        const uint32_t generation = CaptureTestAccess::generation(engine);
        const bool synchronised = CaptureTestAccess::renderGeneration(engine) == generation
            && CaptureTestAccess::streamGeneration(engine) == generation;
        const uint32_t mayPlay = open_ && open_->published && open_->epoch == epoch_ ? open_->number : 0;
        largestDelivery_ = std::max(largestDelivery_, deliveredSinceCall_);
        deliveredSinceCall_ = 0;

        rig_.render(host_.block, host_.rate);

        const FillLevels levels = CaptureTestAccess::levels(engine, host_.block, host_.rate);
        const uint32_t frames = host_.block;
        const double nominal = kSourceRate / host_.rate;
        // No output frame moves the read position on by more, nor needs more
        // in the ring.
        const uint32_t frameNeeds = std::max(static_cast<uint32_t>(std::ceil(nominal * (1.0 + kClamp))), 2u);

        Call c{};
        c.time = now_;
        c.fill = fill;
        c.target = levels.target;
        c.synchronised = synchronised;
        c.stream = mayPlay;

        // What was played: a run of samples from the block's start, then silence.
        uint32_t played = 0;
        while (played < frames && (rig_.left[played] != 0.0f || rig_.right[played] != 0.0f))
            ++played;
        for (uint32_t i = played; i < frames; ++i) {
            if (rig_.left[i] != 0.0f || rig_.right[i] != 0.0f) {
                fail("sample " + std::to_string(i) + " plays after silence in the same block");
                break;
            }
        }
        c.played = played > 0;
        c.full = played == frames;
        judgeOrigins(mayPlay, played);

        const bool playingAfter = rig_.playing();
        if (!synchronised) {
            if (played > 0)
                fail("a call that was not synchronised played");
        } else if (!wasPlaying) {
            // Waiting: starts exactly when the frames of the stream it may
            // play reach the start level (what came before them is another
            // stream's).
            const uint32_t own = framesOfStream(mayPlay, read, written);
            const bool starts = played > 0 || playingAfter;
            if (starts != (own >= levels.startLevel))
                fail(std::string(starts ? "started" : "did not start") + " with " + std::to_string(own) +
                     " frames of its stream against a start level of " + std::to_string(levels.startLevel));
            if (starts && played > 0)
                judgeStart(written, own, levels);
            c.started = starts;
            starts_ += starts;
            // Where it started, give or take the block it played.
            if (starts)
                readAtStart_ = ring.read();
        } else if (played == 0 && playingAfter) {
            fail("played nothing, and plays on");
        } else if (played == 0 && !playingAfter && fill >= frameNeeds) {
            // Stopped with the frames at hand: a start made before the
            // stream's bursts were known, which proved too low; once, in the
            // stream's first half second of playing.
            c.restarted = true;
            if (restartedSinceSync_)
                fail("stopped a second time with " + std::to_string(fill) + " frames at hand");
            if (read - readAtStart_ > 22050)
                fail("stopped with " + std::to_string(fill) + " frames at hand after its first half second");
            restartedSinceSync_ = true;
        } else {
            judgeContinuation(read, written, fill, phase, levels, played);
        }
        // A renderer that stops starts again at phase 0, from the frame its
        // read position stands on: as far back as the whole frame of the
        // last position played.
        if (synchronised && (wasPlaying || played > 0) && !playingAfter && mayPlay != 0)
            lastPosition_[mayPlay] = std::floor(lastPosition_[mayPlay]);
        if (synchronised && (wasPlaying || played > 0) && !playingAfter && !c.restarted) {
            c.ranDry = true;
            if (played == frames)
                fail("stopped playing after a full block");
            if (rig_.fill() >= frameNeeds)
                fail("ran dry with " + std::to_string(rig_.fill()) + " frames left");
            dryPending_ = true;
        }

        const double trim = rig_.rateTrim();
        c.trim = trim;
        if (!(std::fabs(trim) <= kClamp))
            fail("trim " + std::to_string(trim) + " beyond the clamp");
        if (played == frames && wasPlaying && synchronised) {
            const uint32_t from = fill > levels.target + levels.overfillMargin ? written - levels.target : read;
            const double startPhase = from == read ? phase : 0.0;
            const double moved = static_cast<double>(ring.read() - from) + rig_.phase() - startPhase;
            const double ratio = moved / frames / nominal - 1.0;
            if (std::fabs(ratio) > kClamp + 1e-9)
                fail("the read position moved at " + std::to_string(1.0 + ratio) + " times the nominal ratio");
        }

        const uint32_t allowance = CaptureTestAccess::lateAllowance(engine);
        if (allowance > 2048)
            fail("late allowance " + std::to_string(allowance) + " beyond 2048");
        if (!synchronised) {
            if (allowance != 0)
                fail("late allowance " + std::to_string(allowance) + " kept through a resynchronisation");
            dryPending_ = false;
            restartedSinceSync_ = false;
        } else if (allowance > allowanceBefore) {
            if (!dryPending_)
                fail("late allowance grew from " + std::to_string(allowanceBefore) + " to " + std::to_string(allowance) +
                     " though the ring has not run dry since it last grew");
            dryPending_ = false;
            ++allowanceRises_;
        } else if (allowance < allowanceBefore) {
            fail("late allowance shrank from " + std::to_string(allowanceBefore) + " to " + std::to_string(allowance));
        }
        calls_.push_back(c);
    }

    // The frames of `stream` in the ring between `read` and `written`: the
    // newest, since those of an earlier stream can only come before them.
    uint32_t framesOfStream(uint32_t stream, uint32_t read, uint32_t written) const
    {
        const RingFrame* frames = rig_.ring().frames();
        const float tag = streamSample(stream);
        // The first frame of the stream, by bisection over [read, written).
        uint32_t first = 0;
        for (uint32_t last = written - read; first < last;) {
            const uint32_t middle = first + (last - first) / 2;
            if (frames[CaptureRing::slot(read + middle)].right == tag)
                last = middle;
            else
                first = middle + 1;
        }
        return written - read - first;
    }

    // Every played sample is a frame, or two neighbouring frames, of the
    // stream that may play, at a position it has stored, never behind one
    // played before.
    void judgeOrigins(uint32_t mayPlay, uint32_t played)
    {
        for (uint32_t i = 0; i < played; ++i) {
            const float left = rig_.left[i];
            const float right = rig_.right[i];
            if (mayPlay == 0) {
                fail("sample " + std::to_string(i) + " plays (" + std::to_string(right * -1024.0f) +
                     ") while no stream may play");
                return;
            }
            if (right != streamSample(mayPlay)) {
                fail("sample " + std::to_string(i) + " is no frame of stream " + std::to_string(mayPlay) + " alone: " +
                     std::to_string(right * -1024.0f));
                return;
            }
            const double position = positionOf(left);
            double& last = lastPosition_[mayPlay];
            if (position < 0.0 || position > static_cast<double>(open_->newestStored) || position < last) {
                fail("sample " + std::to_string(i) + " plays position " + std::to_string(position) + " of stream " +
                     std::to_string(mayPlay) + " (newest stored " + std::to_string(open_->newestStored) +
                     ", last played " + std::to_string(last) + ")");
                return;
            }
            last = position;
        }
    }

    // The first frame played stands between the start level and target +
    // margin frames before the newest.
    void judgeStart(uint32_t written, uint32_t fill, const FillLevels& levels)
    {
        const Frame& first = Frame{rig_.left[0], rig_.right[0]};
        const CaptureRing& ring = rig_.ring();
        for (uint32_t back = 1; back <= fill; ++back) {
            const Frame& f = ring.frames()[CaptureRing::slot(written - back)];
            if (f.left == first.left && f.right == first.right) {
                if (back < levels.startLevel || back > levels.target + levels.overfillMargin)
                    fail("started " + std::to_string(back) + " frames before the newest, outside [" +
                         std::to_string(levels.startLevel) + ", " + std::to_string(levels.target + levels.overfillMargin) + "]");
                return;
            }
        }
        fail("started with a frame that is not in the ring");
    }

    // A playing renderer goes on from where it stands, or skips to the
    // newest `target` frames when the fill stood above target + margin.
    void judgeContinuation(uint32_t read, uint32_t written, uint32_t fill, double phase, const FillLevels& levels, uint32_t played)
    {
        const CaptureRing& ring = rig_.ring();
        const bool skips = fill > levels.target + levels.overfillMargin;
        skips_ += skips;
        if (played == 0) {
            if (skips)
                fail("skipped to the target and played nothing");
            return;
        }
        Frame expected;
        if (skips) {
            expected = ring.frames()[CaptureRing::slot(written - levels.target)];
        } else {
            const Frame& a = ring.frames()[CaptureRing::slot(read)];
            const Frame& b = ring.frames()[CaptureRing::slot(read + 1)];
            expected = Frame{interpolate(a.left, b.left, phase), interpolate(a.right, b.right, phase)};
        }
        if (rig_.left[0] != expected.left || rig_.right[0] != expected.right)
            fail(std::string(skips ? "did not skip to the newest target frames" : "did not go on where it stood") +
                 " with a fill of " + std::to_string(fill) + " against target " + std::to_string(levels.target) +
                 " + margin " + std::to_string(levels.overfillMargin));
    }

    const HostSetting host_;
    const DeliverySetting delivery_;
    std::mt19937_64 random_;
    Rig rig_;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
    uint64_t order_ = 0;
    double now_ = 0.0;
    double cyclePeriod_ = 0.1;

    std::vector<Window> stalls_, outages_, pauses_, lateCalls_;
    std::vector<double> races_;
    bool lastCallbackAtClose_ = false;

    // This simulation's own count of what makes buffered audio invalid:
    // selection changes, deactivations and closes nothing announced.
    uint32_t epoch_ = 0;
    std::string selected_;
    bool active_ = false;
    bool opening_ = false;
    std::optional<Stream> open_;
    uint32_t stream_ = 0;
    int deviceCount_ = 0;
    std::vector<float> interleaved_;
    uint32_t deliveredSinceCall_ = 0;
    uint32_t largestDelivery_ = 0;

    std::map<uint32_t, double> lastPosition_;
    uint32_t readAtStart_ = 0;
    bool dryPending_ = false;
    bool restartedSinceSync_ = false;

    std::vector<Call> calls_;
    std::vector<std::string> failures_;
    uint64_t failureCount_ = 0;
    int skips_ = 0;
    int starts_ = 0;
    int allowanceRises_ = 0;
    int staleStarts_ = 0;
    int quickReplacements_ = 0;
    bool lastCallbackUnseen_ = false;
};

} // namespace render_test
} // namespace DISTRHO
