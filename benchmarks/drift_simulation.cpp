// How the renderer's rate trim holds the ring's fill when the device clock
// drifts against the host's. Simulated time only: device periods are
// delivered through the device callback at the drifted device rate, host
// blocks are rendered at the host rate, each event at its own instant and all
// of them in time order; the engine itself is the plug-in's.
//
//   lx4_drift [--seconds S] [--rate HZ] [--block FRAMES] [--period FRAMES]
//             [--drifts PPM,PPM,...] [--resampler linear|sinc]
//             [--rate-control proportional|locked] [--csv DIR]
//   lx4_drift --grid [--hours H] [--threads N] [--kernels K,K] [--rates HZ,...]
//             [--blocks N,...] [--drifts PPM,...] [--deliveries N,...]
//             [--rate-control proportional|locked|both]
//
// The first form plays one host setting at a few drifts, device periods
// delivered on time, and prints a table per drift (below). --grid plays
// every combination of the lists (the cells; each list defaults to the full
// grid), each cell for H simulated hours (8), the cells spread over N
// threads (all the machine's), and prints one row per cell; see
// GridOutcome for its columns.
//
// Per drift it reports, over render calls (the fill is w - r as a call finds
// it, the value the trim works from):
//   settle      the first time after which the one-second running mean of
//               rateTrim stays within max(10 % of |drift|, 10 ppm) of the final
//               trim for the rest of the run ("never" if it is outside at the
//               end); the final trim is the mean rateTrim over the last half
//               of the run. The running mean hides the block-to-block ripple
//               of the trim, which is larger than 10 % of small drifts
//   fill settle the first time after which the fill's running mean over one
//               second stays within +-8 frames of its mean over the last half
//   offset      mean fill over the last half of the run minus the fill target,
//               beside the value the loop gain predicts, drift / 0.004 x target
//   trim        the final trim, in ppm (it should equal the drift)
//   ripple      peak-to-peak rateTrim over the last half of the run, in ppm,
//               and the same for its one-second running mean (the slow wander)
//   min fill    the lowest fill over the last half of the run
//   underruns   render calls that ran the ring dry in the middle of playing
//   skips       render calls that skipped ahead (fill above target + 1536)
//   waits       silent render calls spent waiting for the fill target, at the
//               start and after each underrun
// --csv DIR writes DIR/drift_<ppm>.csv with time, fill, fill target and
// rateTrim per call (scripts/make-pictures.sh plots them).
#include "Capture.hpp"
#include "CaptureTestAccess.hpp"
#include "DeliveryDelays.hpp"
#include "FillLevels.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using DISTRHO::CaptureTestAccess;
using DISTRHO::Input;

struct Settings {
    double seconds = 60.0;
    double hostRate = 48000.0;
    uint32_t block = 256;
    uint32_t period = 128;
    std::vector<double> drifts{-2500.0, -1000.0, -100.0, 0.0, 100.0, 1000.0, 2500.0};
    std::string resampler = "linear";
    DISTRHO::Kernel kernel = DISTRHO::Kernel::Linear;
    DISTRHO::RateLaw law = DISTRHO::RateLaw::Proportional;
    std::string csvFolder;
};

struct Call {
    double time;
    uint32_t fill;
    double rateTrim;
};

struct Outcome {
    double drift;
    uint32_t target;
    double settle;     // < 0: never
    double fillSettle; // < 0: never
    double offset;
    double predictedOffset;
    double trim;
    double ripple;
    double slowRipple;
    uint32_t minFill;
    uint32_t underruns;
    uint32_t skips;
    uint32_t waits;
};

// The block's own target, and what a kernel reading more than two frames
// adds to it.
uint32_t fillTarget(const Settings& s)
{
    const uint32_t target = static_cast<uint32_t>(std::ceil(44100.0 / s.hostRate * s.block)) + 192;
    const Input::Capture engine(s.kernel, s.hostRate, s.law);
    return std::max<uint32_t>(target, 512) + CaptureTestAccess::kernel(engine)->span() - 2;
}

Outcome simulate(const Settings& s, double ppm)
{
    auto capture = std::make_unique<Input::Capture>(s.kernel, s.hostRate, s.law);
    auto device = std::make_unique<ma_device>();
    device->pUserData = capture.get();
    std::vector<float> left(s.block), right(s.block), period(2 * static_cast<size_t>(s.period));
    float* outputs[2] = {left.data(), right.data()};
    const uint32_t target = fillTarget(s);

    // A stream has just been started; the first host block synchronises to it.
    CaptureTestAccess::openStream(*capture);

    const double deviceRate = 44100.0 * (1.0 + ppm * 1e-6);
    const double periodSeconds = s.period / deviceRate;
    const double blockSeconds = s.block / s.hostRate;
    uint64_t periods = 0, blocks = 0, sourceFrame = 0;
    std::vector<Call> calls;
    Outcome o{};
    o.drift = ppm;
    o.target = target;

    for (;;) {
        const double deviceTime = (periods + 1) * periodSeconds; // the period is complete
        const double hostTime = blocks * blockSeconds;
        if (std::min(deviceTime, hostTime) >= s.seconds)
            break;
        if (deviceTime <= hostTime) {
            for (uint32_t k = 0; k < s.period; ++k, ++sourceFrame) {
                const float v = static_cast<float>(std::sin(sourceFrame * 2.0 * M_PI * 440.0 / 44100.0));
                period[2 * k] = v;
                period[2 * k + 1] = -v;
            }
            Input::Capture::receive(device.get(), nullptr, period.data(), s.period);
            ++periods;
            continue;
        }
        const uint32_t fill = CaptureTestAccess::fill(*capture);
        const bool primedBefore = CaptureTestAccess::playing(*capture);
        const bool synchronised = CaptureTestAccess::renderGeneration(*capture) == CaptureTestAccess::generation(*capture);
        capture->render(outputs, s.block, s.hostRate);
        ++blocks;
        if (!synchronised)
            continue;
        const bool plays = primedBefore || fill >= target;
        if (!plays)
            ++o.waits;
        if (plays && fill > target + 1536)
            ++o.skips;
        if (plays && !CaptureTestAccess::playing(*capture))
            ++o.underruns;
        calls.push_back(Call{hostTime, fill, CaptureTestAccess::rateTrim(*capture)});
    }

    // Statistics over the last half of the run.
    const double half = s.seconds / 2.0;
    double trimSum = 0.0, fillSum = 0.0, trimMin = 1.0, trimMax = -1.0;
    uint32_t minFill = UINT32_MAX;
    size_t count = 0;
    for (const Call& c : calls) {
        if (c.time < half)
            continue;
        trimSum += c.rateTrim;
        fillSum += c.fill;
        trimMin = std::min(trimMin, c.rateTrim);
        trimMax = std::max(trimMax, c.rateTrim);
        minFill = std::min(minFill, c.fill);
        ++count;
    }
    o.trim = trimSum / count;
    const double meanFill = fillSum / count;
    o.offset = meanFill - target;
    o.predictedOffset = ppm * 1e-6 / 0.004 * target;
    o.ripple = trimMax - trimMin;
    o.minFill = minFill;

    // Running means over one second of calls, NaN until a full second is in.
    const size_t window = static_cast<size_t>(std::lround(1.0 / blockSeconds));
    std::vector<double> runningTrim(calls.size(), NAN), runningFill(calls.size(), NAN);
    double trimWindow = 0.0, fillWindow = 0.0;
    for (size_t i = 0; i < calls.size(); ++i) {
        trimWindow += calls[i].rateTrim;
        fillWindow += calls[i].fill;
        if (i >= window) {
            trimWindow -= calls[i - window].rateTrim;
            fillWindow -= calls[i - window].fill;
        }
        if (i + 1 >= window) {
            runningTrim[i] = trimWindow / window;
            runningFill[i] = fillWindow / window;
        }
    }
    double slowMin = 1.0, slowMax = -1.0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].time >= half) {
            slowMin = std::min(slowMin, runningTrim[i]);
            slowMax = std::max(slowMax, runningTrim[i]);
        }
    }
    o.slowRipple = slowMax - slowMin;

    // Settling: the call after the last one outside its band.
    const auto settledFrom = [&](const std::vector<double>& running, double centre, double band) {
        for (size_t i = calls.size(); i-- > 0;) {
            if (std::isnan(running[i]) || std::fabs(running[i] - centre) > band)
                return i + 1 < calls.size() ? calls[i + 1].time : -1.0;
        }
        return 0.0;
    };
    o.settle = settledFrom(runningTrim, o.trim, std::max(0.1 * std::fabs(ppm) * 1e-6, 10e-6));
    o.fillSettle = settledFrom(runningFill, meanFill, 8.0);

    if (!s.csvFolder.empty()) {
        const std::string path = s.csvFolder + "/drift_" + std::to_string(static_cast<long>(ppm)) + ".csv";
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fprintf(f, "time,fill,target,rateTrim\n");
            for (const Call& c : calls)
                std::fprintf(f, "%.6f,%u,%u,%.9g\n", c.time, c.fill, target, c.rateTrim);
            std::fclose(f);
        } else {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        }
    }
    return o;
}

std::string seconds(double t)
{
    if (t < 0.0)
        return "never";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f s", t);
    return text;
}

// ---- the grid ---------------------------------------------------------------

// One cell of the grid: a host setting, a device drift and a delivery
// pattern, played for `hours` through a fresh engine.
struct Cell {
    DISTRHO::Kernel kernel;
    DISTRHO::RateLaw law;
    double hostRate;
    uint32_t block;
    double drift; // ppm
    uint32_t delivery; // frames per delivery
};

// Per cell, over render calls, from the first call that plays (the start):
//   lock        the first time after which the one-second running mean of
//               the fill's middle stays within +-2 frames of the target and
//               that of the trim within 1 ppm of the drift, to the end
//               ("never": still outside at the end). The fill's middle is
//               what the device has captured by the call's instant minus
//               what the renderer has read, less the mean of what has been
//               captured and not yet delivered (half a delivery and the mean
//               delay): the delay the listener hears, which the fill a call
//               finds only shows through the sawtooth of the deliveries
//   fill lock   the same for the fill's middle alone
//   underruns   calls that ran the ring dry, from one second after the start
//   skips       calls that skipped ahead, from one second after the start
//   pitch       the largest |trim - drift| beyond |drift| (the pitch error
//               beyond what the drift itself gives), ppm, over the whole run
//   offset      the fill's middle minus the target, mean over the last
//               minute (or the last half of a shorter run), frames
//   trim error  the trim's mean over the last minute minus the drift, ppm
//   wander      the largest |1 s mean trim - drift| from the lock on (from
//               the start when it never locks), ppm
struct GridOutcome {
    double lock = -1.0;
    double fillLock = -1.0;
    uint64_t underruns = 0;
    uint64_t skips = 0;
    double pitch = 0.0;
    double offset = 0.0;
    double trimError = 0.0;
    double wander = 0.0;
    double simulated = 0.0;
};

// A sliding one-second mean over render calls.
class RunningMean {
public:
    explicit RunningMean(size_t window) : values_(window) {}
    void add(double value)
    {
        sum_ += value - values_[next_];
        values_[next_] = value;
        next_ = (next_ + 1) % values_.size();
        count_ = std::min(count_ + 1, values_.size());
    }
    bool full() const { return count_ == values_.size(); }
    double mean() const { return sum_ / static_cast<double>(values_.size()); }

private:
    std::vector<double> values_;
    size_t next_ = 0;
    size_t count_ = 0;
    double sum_ = 0.0;
};

constexpr double kMeanDelay = lx4test::DeliveryDelays::kMeanSeconds;

GridOutcome playCell(const Cell& cell, double hours)
{
    auto capture = std::make_unique<Input::Capture>(cell.kernel, cell.hostRate, cell.law);
    auto device = std::make_unique<ma_device>();
    device->pUserData = capture.get();
    std::vector<float> left(cell.block), right(cell.block), delivery(2 * static_cast<size_t>(cell.delivery));
    for (uint32_t k = 0; k < cell.delivery; ++k) {
        const float v = static_cast<float>(0.5 * std::sin(k * 2.0 * M_PI * 441.0 / 44100.0));
        delivery[2 * k] = v;
        delivery[2 * k + 1] = -v;
    }
    float* outputs[2] = {left.data(), right.data()};
    CaptureTestAccess::openStream(*capture);
    const uint32_t span = CaptureTestAccess::kernel(*capture)->span();

    const double seconds = hours * 3600.0;
    const double deviceRate = 44100.0 * (1.0 + cell.drift * 1e-6);
    const double drift = cell.drift * 1e-6;
    const double blockSeconds = cell.block / cell.hostRate;
    // What has been captured and not delivered, on average.
    const double undelivered = cell.delivery / 2.0 + kMeanDelay * deviceRate;
    lx4test::DeliveryDelays jitter;
    uint64_t deliveries = 0, blocks = 0;
    double nextDelivery = cell.delivery / deviceRate + jitter.next();
    // Read position in stream frames (the ring's counters start at 0).
    uint64_t readWraps = 0;
    uint32_t lastRead = 0;

    const size_t window = static_cast<size_t>(std::lround(1.0 / blockSeconds));
    RunningMean middleMean(std::max<size_t>(window, 1)), trimMean(std::max<size_t>(window, 1));
    const double tailFrom = std::max(seconds / 2.0, seconds - 60.0);
    double tailOffset = 0.0, tailTrim = 0.0;
    uint64_t tailCalls = 0;
    double start = -1.0, lastOutside = -1.0, lastFillOutside = -1.0;
    double wanderAll = 0.0, wanderSinceOutside = 0.0;
    GridOutcome o;

    for (;;) {
        const double hostTime = blocks * blockSeconds;
        if (std::min(nextDelivery, hostTime) >= seconds)
            break;
        if (nextDelivery <= hostTime) {
            Input::Capture::receive(device.get(), nullptr, delivery.data(), cell.delivery);
            ++deliveries;
            // In order: a delivery is never handed over before the one before it.
            nextDelivery = std::max(nextDelivery, (deliveries + 1) * cell.delivery / deviceRate + jitter.next());
            continue;
        }
        const uint32_t fill = CaptureTestAccess::fill(*capture);
        const bool primedBefore = CaptureTestAccess::playing(*capture);
        const bool synchronised = CaptureTestAccess::renderGeneration(*capture) == CaptureTestAccess::generation(*capture);
        const DISTRHO::FillLevels levels = DISTRHO::fillLevelsFor(cell.block, cell.hostRate, CaptureTestAccess::largestBurst(*capture),
                                                span, CaptureTestAccess::lateAllowance(*capture));
        capture->render(outputs, cell.block, cell.hostRate);
        ++blocks;
        const uint32_t read = CaptureTestAccess::ring(*capture).read();
        readWraps += read < lastRead;
        lastRead = read;
        if (!synchronised)
            continue;
        const bool plays = primedBefore || CaptureTestAccess::playing(*capture);
        if (plays && start < 0.0)
            start = hostTime;
        if (start < 0.0)
            continue;
        const bool judged = hostTime >= start + 1.0;
        if (judged && plays && fill > levels.target + levels.overfillMargin)
            ++o.skips;
        if (judged && plays && !CaptureTestAccess::playing(*capture))
            ++o.underruns;

        // The fill's middle after this call's block, at the instant the next
        // block begins.
        const double readPosition = static_cast<double>((readWraps << 32) + read) + CaptureTestAccess::phase(*capture);
        const double captured = (hostTime + blockSeconds) * deviceRate;
        const double middle = captured - readPosition - undelivered;
        const double trim = CaptureTestAccess::rateTrim(*capture);
        o.pitch = std::max(o.pitch, std::fabs(trim - drift) - std::fabs(drift));
        middleMean.add(middle - levels.target);
        trimMean.add(trim);
        if (hostTime >= tailFrom) {
            tailOffset += middle - levels.target;
            tailTrim += trim;
            ++tailCalls;
        }
        if (!middleMean.full())
            continue;
        const double trimOff = std::fabs(trimMean.mean() - drift);
        wanderAll = std::max(wanderAll, trimOff);
        if (std::fabs(middleMean.mean()) > 2.0)
            lastFillOutside = hostTime;
        if (std::fabs(middleMean.mean()) > 2.0 || trimOff > 1e-6) {
            lastOutside = hostTime;
            wanderSinceOutside = 0.0;
        } else {
            wanderSinceOutside = std::max(wanderSinceOutside, trimOff);
        }
    }
    const double end = blocks * blockSeconds;
    o.simulated = end;
    if (start >= 0.0 && lastOutside + blockSeconds < end - 1.0) {
        o.lock = std::max(0.0, lastOutside + blockSeconds - start);
        o.wander = wanderSinceOutside * 1e6;
    } else {
        o.wander = wanderAll * 1e6;
    }
    if (start >= 0.0 && lastFillOutside + blockSeconds < end - 1.0)
        o.fillLock = std::max(0.0, lastFillOutside + blockSeconds - start);
    if (tailCalls > 0) {
        o.offset = tailOffset / static_cast<double>(tailCalls);
        o.trimError = (tailTrim / static_cast<double>(tailCalls) - drift) * 1e6;
    }
    o.pitch *= 1e6;
    return o;
}

struct GridSettings {
    double hours = 8.0;
    unsigned threads = 0;
    std::vector<DISTRHO::Kernel> kernels{DISTRHO::Kernel::Sinc, DISTRHO::Kernel::Linear};
    std::vector<DISTRHO::RateLaw> laws{DISTRHO::RateLaw::Locked, DISTRHO::RateLaw::Proportional};
    std::vector<double> rates{44100.0, 48000.0, 96000.0, 192000.0};
    std::vector<double> blocks{32, 64, 256, 1024, 2048, 4096};
    std::vector<double> drifts{-3000, -1000, -300, -100, 0, 100, 300, 1000, 3000};
    std::vector<double> deliveries{128, 256, 1024};
};

const char* kernelName(DISTRHO::Kernel kernel)
{
    return DISTRHO::definitionOf(DISTRHO::SettingKey::resampler).choices[static_cast<size_t>(kernel)];
}

const char* lawName(DISTRHO::RateLaw law)
{
    return DISTRHO::definitionOf(DISTRHO::SettingKey::rateControl).choices[static_cast<size_t>(law)];
}

bool parseList(const char* value, std::vector<double>& list)
{
    list.clear();
    for (const char* p = value; *p != '\0';) {
        char* end = nullptr;
        list.push_back(std::strtod(p, &end));
        if (end == p || (*end != ',' && *end != '\0'))
            return false;
        p = *end == ',' ? end + 1 : end;
    }
    return !list.empty();
}

// Names separated by commas, each one that `named` knows.
template <class Kind, class Named>
bool parseNames(const std::string& value, std::vector<Kind>& list, Named named)
{
    list.clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = value.find(',', from);
        const std::string name = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const std::optional<Kind> kind = named(name.c_str());
        if (!kind)
            return false;
        list.push_back(*kind);
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

bool parseGrid(int argc, char** argv, GridSettings& g)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--grid")
            continue;
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--hours")
            g.hours = std::atof(value);
        else if (arg == "--threads")
            g.threads = static_cast<unsigned>(std::atoi(value));
        else if (arg == "--kernels")
            ok = parseNames(value, g.kernels, DISTRHO::kernelNamed);
        else if (arg == "--rate-control")
            ok = std::strcmp(value, "both") == 0 ? (g.laws = {DISTRHO::RateLaw::Locked, DISTRHO::RateLaw::Proportional}, true)
                                                 : parseNames(value, g.laws, DISTRHO::rateLawNamed);
        else if (arg == "--rates")
            ok = parseList(value, g.rates);
        else if (arg == "--blocks")
            ok = parseList(value, g.blocks);
        else if (arg == "--drifts")
            ok = parseList(value, g.drifts);
        else if (arg == "--deliveries")
            ok = parseList(value, g.deliveries);
        else
            return false;
        if (!ok)
            return false;
    }
    for (double v : g.rates)
        if (!(v > 0.0))
            return false;
    for (const auto* list : {&g.blocks, &g.deliveries})
        for (double v : *list)
            if (!(v >= 1.0 && v <= 16384.0))
                return false;
    return g.hours > 0.0;
}

int runGrid(const GridSettings& g)
{
    std::vector<Cell> cells;
    for (DISTRHO::RateLaw law : g.laws)
        for (DISTRHO::Kernel kernel : g.kernels)
            for (double rate : g.rates)
                for (double block : g.blocks)
                    for (double delivery : g.deliveries)
                        for (double drift : g.drifts)
                            cells.push_back(Cell{kernel, law, rate, static_cast<uint32_t>(block), drift,
                                                 static_cast<uint32_t>(delivery)});
    const unsigned threads = std::max(1u, std::min<unsigned>(g.threads != 0 ? g.threads : std::thread::hardware_concurrency(),
                                                             static_cast<unsigned>(cells.size())));
    std::vector<GridOutcome> outcomes(cells.size());
    std::atomic<size_t> next{0};
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < cells.size(); i = next++)
                outcomes[i] = playCell(cells[i], g.hours);
        });
    for (std::thread& worker : workers)
        worker.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("%zu cells, %.3g simulated hours each, %u threads, %.0f s wall time\n"
                "deliveries of N frames at 44100 Hz x (1 + drift), each 1 ms +- 1 ms after its last frame is captured;\n"
                "host blocks on time. lock: 1 s means of the fill's middle within +-2 frames of the target and of the\n"
                "trim within 1 ppm of the drift from then on, counted from the first played block; fill lock: the\n"
                "fill's alone; underruns and skips from 1 s after it; pitch: worst |trim - drift| beyond |drift|; offset and trim error: means\n"
                "over the last minute; wander: worst |1 s mean trim - drift| after the lock (or throughout)\n\n",
                cells.size(), g.hours, threads, wall);
    std::printf("| rate control | kernel | host rate | block | delivery | drift (ppm) | lock | fill lock | underruns | "
                "skips | pitch (ppm) | offset (frames) | trim error (ppm) | wander (ppm) |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const GridOutcome& o = outcomes[i];
        std::printf("| %s | %s | %.0f | %u | %u | %+.0f | %s | %s | %llu | %llu | %.1f | %+.2f | %+.3f | %.2f |\n",
                    lawName(c.law), kernelName(c.kernel), c.hostRate, c.block, c.delivery, c.drift,
                    seconds(o.lock).c_str(), seconds(o.fillLock).c_str(), static_cast<unsigned long long>(o.underruns),
                    static_cast<unsigned long long>(o.skips), o.pitch, o.offset, o.trimError, o.wander);
    }
    return 0;
}

bool parse(int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--seconds")
            s.seconds = std::atof(value);
        else if (arg == "--rate")
            s.hostRate = std::atof(value);
        else if (arg == "--block")
            s.block = static_cast<uint32_t>(std::atoi(value));
        else if (arg == "--period")
            s.period = static_cast<uint32_t>(std::atoi(value));
        else if (arg == "--drifts") {
            if (!parseList(value, s.drifts))
                return false;
        } else if (arg == "--resampler") {
            const std::optional<DISTRHO::Kernel> kernel = DISTRHO::kernelNamed(value);
            if (!kernel)
                return false;
            s.resampler = value;
            s.kernel = *kernel;
        }
        else if (arg == "--rate-control") {
            const std::optional<DISTRHO::RateLaw> law = DISTRHO::rateLawNamed(value);
            if (!law)
                return false;
            s.law = *law;
        }
        else if (arg == "--csv")
            s.csvFolder = value;
        else
            return false;
    }
    return s.seconds > 1.0 && s.hostRate > 0.0 && s.block > 0 && s.period > 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--grid") == 0) {
            GridSettings g;
            if (!parseGrid(argc, argv, g)) {
                std::fprintf(stderr,
                             "usage: %s --grid [--hours H] [--threads N] [--kernels linear,sinc] [--rates HZ,...]\n"
                             "          [--blocks N,...] [--drifts PPM,...] [--deliveries N,...]\n"
                             "          [--rate-control proportional|locked|both]\n",
                             argv[0]);
                return 2;
            }
            return runGrid(g);
        }
    }
    Settings s;
    if (!parse(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: %s [--seconds S] [--rate HZ] [--block FRAMES] [--period FRAMES] [--drifts PPM,PPM,...]\n"
                     "          [--resampler linear|sinc] [--rate-control proportional|locked] [--csv DIR]\n"
                     "       %s --grid ... (see the source's opening comment)\n",
                     argv[0], argv[0]);
        return 2;
    }
    std::printf("host %.0f Hz, blocks of %u; device periods of %u frames at 44100 Hz x (1 + drift); %.0f s simulated; "
                "%s kernel, %s rate control; fill target %u, skip above %u\n\n",
                s.hostRate, s.block, s.period, s.seconds, s.resampler.c_str(),
                DISTRHO::definitionOf(DISTRHO::SettingKey::rateControl).choices[static_cast<size_t>(s.law)], fillTarget(s),
                fillTarget(s) + 1536);
    std::printf("| drift (ppm) | settle (trim) | settle (fill) | fill offset (frames) | predicted | final trim (ppm) | "
                "trim ripple p-p (ppm) | 1 s mean p-p (ppm) | min fill | underruns | skips | waits |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const double ppm : s.drifts) {
        const Outcome o = simulate(s, ppm);
        std::printf("| %+.0f | %s | %s | %+.1f | %+.1f | %+.1f | %.1f | %.1f | %u | %u | %u | %u |\n", o.drift,
                    seconds(o.settle).c_str(), seconds(o.fillSettle).c_str(), o.offset, o.predictedOffset, o.trim * 1e6,
                    o.ripple * 1e6, o.slowRipple * 1e6, o.minFill, o.underruns, o.skips, o.waits);
    }
    return 0;
}
