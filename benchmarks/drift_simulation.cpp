// How the renderer's rate trim holds the ring's fill when the device clock
// drifts against the host's. Simulated time only: device periods are
// delivered through the device callback at the drifted device rate, host
// blocks are rendered at the host rate, each event at its own instant and all
// of them in time order; the engine itself is the plug-in's.
//
//   lx4_drift [--seconds S] [--rate HZ] [--block FRAMES] [--period FRAMES]
//             [--drifts PPM,PPM,...] [--resampler linear|sinc] [--csv DIR]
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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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
    const Input::Capture engine(s.kernel, s.hostRate);
    return std::max<uint32_t>(target, 512) + CaptureTestAccess::kernel(engine)->span() - 2;
}

Outcome simulate(const Settings& s, double ppm)
{
    auto capture = std::make_unique<Input::Capture>(s.kernel, s.hostRate);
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
            s.drifts.clear();
            for (const char* p = value; *p != '\0';) {
                char* end = nullptr;
                s.drifts.push_back(std::strtod(p, &end));
                if (end == p)
                    return false;
                p = *end == ',' ? end + 1 : end;
            }
        } else if (arg == "--resampler") {
            const std::optional<DISTRHO::Kernel> kernel = DISTRHO::kernelNamed(value);
            if (!kernel)
                return false;
            s.resampler = value;
            s.kernel = *kernel;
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
    Settings s;
    if (!parse(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: %s [--seconds S] [--rate HZ] [--block FRAMES] [--period FRAMES] [--drifts PPM,PPM,...]\n"
                     "          [--resampler linear|sinc] [--csv DIR]\n",
                     argv[0]);
        return 2;
    }
    std::printf("host %.0f Hz, blocks of %u; device periods of %u frames at 44100 Hz x (1 + drift); %.0f s simulated; "
                "%s kernel; fill target %u, skip above %u\n\n",
                s.hostRate, s.block, s.period, s.seconds, s.resampler.c_str(), fillTarget(s), fillTarget(s) + 1536);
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
