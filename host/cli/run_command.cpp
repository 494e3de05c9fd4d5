// lx4-host run: processes silence through the plug-in at real-time pace and
// reports what came out: levels, when sound began, and its frequency.
#include "commands.hpp"
#include "paced_session.hpp"
#include "report.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/level_meter.hpp"
#include "lx4host/tone_analysis.hpp"
#include "lx4host/wav_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

namespace lx4host::cli {

namespace {

// readSettings checks the arguments against these limits. The option texts in runCommandDefinition
// repeat the numbers by hand, so a change here has to be made there too.
constexpr double kMinRate = 1.0;
constexpr double kMaxRate = 1'000'000.0;
constexpr long long kMaxBlock = 65536;
constexpr double kMaxSeconds = 3600.0;
// How far off its claimed rate the host's clock may run (1 %).
constexpr double kMaxClockPpm = 10000.0;
// The frequency is taken from at most this many of the newest frames of each
// channel (about 6 s at 44.1 kHz, 2.7 s at 96 kHz).
constexpr std::size_t kFrequencyWindowFrames = std::size_t{1} << 18;

// The checked arguments of one run, filled by readSettings and only read afterwards. blockCount
// and settleFrames are worked out there once, so that processing and measuring count in the same
// whole blocks and frames.
struct RunSettings {
    std::string bundle;
    double sampleRate = 0;
    vst3::int32 blockSize = 0;
    double seconds = 0;
    double settleSeconds = 0;
    double clockPpm = 0;
    std::optional<std::string> wavPath;
    StateFiles state;
    std::uint64_t blockCount = 0;
    std::uint64_t settleFrames = 0;
};

// ceil(seconds * rate / block), with a hair of tolerance so that a product
// like 0.1 * 48000 = 4800.000000000001 does not cost a whole extra block.
std::uint64_t blocksFor(double seconds, double sampleRate, vst3::int32 blockSize)
{
    // Traced with 0.1 s at 48000 Hz: taking 1e-4 off 4800.000000000001 before rounding up gives
    // 4800 frames, which is 10 blocks of 480. A plain ceil would give 4801 frames and an eleventh
    // block.
    const double exactFrames = seconds * sampleRate;
    // The lower bound of one frame means that even the shortest --seconds processes one block.
    const auto frames = static_cast<std::uint64_t>(std::max(1.0, std::ceil(exactFrames - 1e-4)));
    const auto block = static_cast<std::uint64_t>(blockSize);
    // Rounds up in whole numbers: 48000 frames in blocks of 512 give 48511 / 512 = 94 blocks, so
    // the run is 48128 frames long.
    return (frames + block - 1) / block;
}

// Throws UsageError at the first bad argument, before any plug-in is loaded. The order matters:
// --settle is compared with --seconds, and the length of the WAV file is worked out from
// blockCount, so the rate, block and seconds have to be read first.
RunSettings readSettings(const ParsedArguments& arguments)
{
    RunSettings settings;
    settings.bundle = arguments.positional(0);

    settings.sampleRate = parseReal("--rate", arguments.value("--rate"));
    if (settings.sampleRate < kMinRate || settings.sampleRate > kMaxRate)
        throw UsageError("--rate must be a sample rate in Hz from " + formatNumber(kMinRate) + " to " +
                         formatNumber(kMaxRate) + ", not " + arguments.value("--rate"));

    const long long block = parseInteger("--block", arguments.value("--block"));
    if (block < 1 || block > kMaxBlock)
        throw UsageError("--block must be a number of frames from 1 to " + std::to_string(kMaxBlock) + ", not " +
                         arguments.value("--block"));
    // The range was checked on the wide type, so the narrowing cannot change the value.
    settings.blockSize = static_cast<vst3::int32>(block);

    settings.seconds = parseReal("--seconds", arguments.value("--seconds"));
    if (settings.seconds <= 0 || settings.seconds > kMaxSeconds)
        throw UsageError("--seconds must be above 0 and at most " + formatNumber(kMaxSeconds) + ", not " +
                         arguments.value("--seconds"));

    settings.blockCount = blocksFor(settings.seconds, settings.sampleRate, settings.blockSize);

    if (arguments.has("--settle")) {
        settings.settleSeconds = parseReal("--settle", arguments.value("--settle"));
        // A settling time as long as --seconds could leave no frames to take the levels from, so
        // equality is refused too.
        if (settings.settleSeconds < 0 || settings.settleSeconds >= settings.seconds)
            throw UsageError("--settle must be at least 0 and less than --seconds (" + arguments.value("--seconds") +
                             "), not " + arguments.value("--settle"));
        // Rounded to the nearest frame: 0.1 s at 44100 Hz is 4410. Without --settle it stays 0 and
        // the levels cover the whole run.
        settings.settleFrames = static_cast<std::uint64_t>(std::llround(settings.settleSeconds * settings.sampleRate));
    }

    if (arguments.has("--clock-ppm")) {
        settings.clockPpm = parseReal("--clock-ppm", arguments.value("--clock-ppm"));
        // Written as a negated comparison so that a NaN, which fails every ordered comparison, is
        // refused as well.
        if (!(std::fabs(settings.clockPpm) <= kMaxClockPpm))
            throw UsageError("--clock-ppm must be from -" + formatNumber(kMaxClockPpm) + " to " +
                             formatNumber(kMaxClockPpm) + ", not " + arguments.value("--clock-ppm"));
    }

    if (arguments.has("--wav")) {
        settings.wavPath = arguments.value("--wav");
        if (settings.wavPath->empty())
            throw UsageError("--wav needs a file name");
        // openWav casts the rate to a whole number, so 44100.5 would end up in the header as 44100
        // and the file would play at the wrong speed.
        if (settings.sampleRate != std::floor(settings.sampleRate))
            throw UsageError("--wav needs a whole-number --rate: a WAV header cannot hold " +
                             arguments.value("--rate") + " Hz");
        // Counts whole blocks, because the file gets every processed frame: 1 s at 48000 Hz in
        // blocks of 512 writes 48128 frames, not 48000.
        const std::uint64_t frames = settings.blockCount * static_cast<std::uint64_t>(settings.blockSize);
        if (frames > StereoWavWriter::kMaxFrames)
            throw UsageError("--wav cannot hold " + std::to_string(frames) + " stereo frames (at most " +
                             std::to_string(StereoWavWriter::kMaxFrames) + "); ask for fewer --seconds");
    }
    settings.state = readStateFiles(arguments);
    return settings;
}

// Filled by processBlocks. While its loop runs, frames is also the position at which the next
// block starts.
struct RunStatistics {
    std::uint64_t frames = 0;
    double wallSeconds = 0;
    double maxProcessMicroseconds = 0;
    std::uint64_t overruns = 0; // process calls that took longer than their block lasts
};

// What the run measures of the output, block by block.
struct OutputMeasures {
    // Both trackers are told the settling time here, which is why add hands them whole blocks
    // while it cuts the meter's blocks itself.
    explicit OutputMeasures(const RunSettings& settings)
        : settleFrames(settings.settleFrames),
          tones{ToneTracker(settings.sampleRate, settings.settleFrames, kFrequencyWindowFrames),
                ToneTracker(settings.sampleRate, settings.settleFrames, kFrequencyWindowFrames)}
    {
    }

    // A block of `frames` frames that starts at frame `first` of the run.
    void add(const float* left, const float* right, std::size_t frames, std::uint64_t first)
    {
        // Gets the settling time as well, so that a NaN produced while the plug-in settles is
        // still counted.
        everything.add(0, left, frames);
        everything.add(1, right, frames);
        // The part of this block from the end of the settling time on.
        const std::uint64_t skip = first >= settleFrames ? 0 : std::min<std::uint64_t>(frames, settleFrames - first);
        // With 1000 settling frames and blocks of 512, the first block skips 512 and gives the
        // meter nothing, the second skips 488 and gives it 24, and later ones skip 0. Testing
        // first >= settleFrames beforehand keeps the unsigned subtraction from wrapping.
        meter.add(0, left + skip, frames - skip);
        meter.add(1, right + skip, frames - skip);
        tones[0].add(left, frames);
        tones[1].add(right, frames);
    }

    std::uint64_t settleFrames;
    // Every frame, for the count of NaN and infinite samples; the levels
    // leave out the settling time.
    LevelMeter everything{2};
    LevelMeter meter{2};
    ToneTracker tones[2];
};

// Created before processing so a bad path fails before the plug-in runs.
std::unique_ptr<StereoWavWriter> openWav(const RunSettings& settings)
{
    // Null means that no file was asked for, so users of the result have to test it.
    if (!settings.wavPath)
        return nullptr;
    // The cast loses nothing: readSettings has refused fractional rates for --wav and limited the
    // rate to 1000000.
    return std::make_unique<StereoWavWriter>(*settings.wavPath, static_cast<std::uint32_t>(settings.sampleRate));
}

// Processes every block on its deadline: the output measured and written to
// the WAV file (if any), the process calls timed.
RunStatistics processBlocks(PacedSession& session, const RunSettings& settings, OutputMeasures& measures,
                            StereoWavWriter* wav)
{
    // The same for each block. There is no shorter last block, so a run may last a little longer
    // than --seconds.
    const std::size_t frames = session.blockFrames();
    RunStatistics statistics;
    for (std::uint64_t block = 0; block < settings.blockCount; ++block) {
        // Waits for the deadline and then processes, so the time and the output read below belong
        // to this block until the next call.
        session.processNext();
        const double microseconds = session.processMicroseconds();
        statistics.maxProcessMicroseconds = std::max(statistics.maxProcessMicroseconds, microseconds);
        // Compares only the process call with the block's length, not how late the block began:
        // 256 frames at 48000 Hz last about 5333 microseconds, so a call of 6000 counts. Late
        // wake-ups are counted by the session.
        if (microseconds > session.blockSeconds() * 1e6)
            ++statistics.overruns;
        // statistics.frames does not yet include this block, so it is the number of the block's
        // first frame. It may be raised only after this call, or the settling time would end a
        // block early.
        measures.add(session.left(), session.right(), frames, statistics.frames);
        if (wav)
            wav->append(session.left(), session.right(), frames);
        statistics.frames += frames;
    }
    // Taken when the last block has been processed, not when it would have finished playing, so a
    // run that keeps up shows about one block less than its audio length.
    statistics.wallSeconds = session.secondsSinceStart();
    return statistics;
}

// Called after the session has ended: the timing figures stay readable then, and stateBytes is
// what end() returned.
void reportRun(Report& report, const RunSettings& settings, const RunStatistics& statistics,
               const PacedSession& session, std::size_t stateBytes)
{
    report.section("run");
    report.item("run.bundle", settings.bundle);
    report.item("run.sample_rate", formatNumber(settings.sampleRate));
    report.item("run.block_size", settings.blockSize);
    report.item("run.blocks", settings.blockCount);
    report.item("run.frames", statistics.frames);
    // The length actually processed: 48128 frames at 48000 Hz print as 1.002666667 even though
    // --seconds was 1.
    report.item("run.audio_seconds", formatNumber(static_cast<double>(statistics.frames) / settings.sampleRate));
    report.item("run.settle_seconds", formatNumber(settings.settleSeconds));
    report.item("run.clock_ppm", formatNumber(settings.clockPpm));
    report.item("run.wall_seconds", formatNumber(statistics.wallSeconds));
    report.item("run.max_process_microseconds", formatNumber(std::round(statistics.maxProcessMicroseconds)));
    report.item("run.overruns", statistics.overruns);
    report.item("run.start_clock_seconds", formatFixed(session.startClockSeconds(), 6));
    report.item("run.max_late_wakeup_ms", formatFixed(session.maxLateMilliseconds(), 2));
    // May be greater than the number of entries listed after it, since the session keeps the
    // details of the first 16 stretches only.
    report.item("run.late_wakeups", session.lateWakeupCount());
    for (std::size_t i = 0; i < session.lateWakeups().size(); ++i) {
        const std::string key = "run.late_wakeup[" + std::to_string(i) + "]";
        report.item(key + ".at_seconds", formatFixed(session.lateWakeups()[i].atSeconds, 4));
        report.item(key + ".late_ms", formatFixed(session.lateWakeups()[i].lateMilliseconds, 2));
    }
    if (settings.wavPath)
        report.item("run.wav", *settings.wavPath);
    if (settings.state.in)
        report.item("run.state_in", *settings.state.in);
    // Without --state-out the size is 0 and would say nothing, so both lines are left out.
    if (settings.state.out) {
        report.item("run.state_out", *settings.state.out);
        report.item("run.state_out_bytes", stateBytes);
    }
}

// Returns the count of NaN and infinite samples over both channels.
std::uint64_t reportOutput(Report& report, const OutputMeasures& measures)
{
    report.section("output");
    std::uint64_t nonFinite = 0;
    // The meter's channel count also indexes tones, so the two have to stay the same size.
    for (std::size_t channel = 0; channel < measures.meter.channelCount(); ++channel) {
        const std::string key = "output.channel[" + std::to_string(channel) + "]";
        const ToneTracker& tone = measures.tones[channel];
        const std::optional<double> firstSound = tone.firstSoundSeconds();
        const std::optional<double> frequency = tone.dominantFrequency();
        // An empty optional prints as "none", so the key appears in the report either way.
        report.item(key + ".first_sound_seconds", firstSound ? formatFixed(*firstSound, 4) : "none");
        report.item(key + ".peak_dbfs", formatDbfs(measures.meter.peakDbfs(channel)));
        report.item(key + ".rms_dbfs", formatDbfs(measures.meter.rmsDbfs(channel)));
        report.item(key + ".frequency_hz", frequency ? formatFixed(*frequency, 2) : "none");
        report.item(key + ".frequency_window_seconds", formatFixed(tone.windowSeconds(), 3));
        // Taken from the meter that saw every frame, unlike the two levels above, which leave out
        // the settling time.
        report.item(key + ".non_finite_samples", measures.everything.nonFiniteCount(channel));
        nonFinite += measures.everything.nonFiniteCount(channel);
    }
    return nonFinite;
}

// Turns bad samples into a failing status. It runs after the report has been printed, so the
// levels can still be read when the run fails.
int exitStatusFor(std::uint64_t nonFinite, std::ostream& err)
{
    if (nonFinite > 0) {
        err << kProgramName << ": error: the plug-in produced " << nonFinite << " NaN or infinite sample(s)\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

} // namespace

CommandDefinition runCommandDefinition()
{
    CommandDefinition command;
    command.name = "run";
    command.summary = "Process silence through a plug-in in real time; report levels and frequencies";
    command.positionals = {"BUNDLE"};
    // The first three carry true as their first flag, and readSettings reads them without asking
    // has(). The ones with false are read only after has(), which a new optional one needs as
    // well.
    command.options = {
        {"--rate", "R", "sample rate in Hz, 1 to 1000000", true, false},
        {"--block", "N", "frames per process call, 1 to 65536", true, false},
        {"--seconds", "S", "length of the run, above 0 and at most 3600", true, false},
        {"--wav", "FILE", "also write the output as a stereo 32-bit float WAV file", false, false},
        {"--settle", "T", "leave the first T seconds out of levels and frequencies (0 to below S)", false, false},
        {"--clock-ppm", "P", "run the host's clock P ppm fast (negative: slow), -10000 to 10000", false, false},
        stateInOption(),
        stateOutOption(),
    };
    // The figures in this text are typed by hand: 262144 is kFrequencyWindowFrames, 1 << 18, and
    // 16 is PacedSession::kMostLateWakeupsKept. They have to be changed along with the constants.
    command.description =
        "Sets up processing (real time, 32-bit samples, maximum block N, rate R), activates\n"
        "the plug-in and processes ceil(S*R/N) blocks of N frames of stereo silence, each\n"
        "block starting on its wall-clock deadline. Prints per output channel:\n"
        "  first_sound_seconds  when its first sample that is not exactly 0 came out\n"
        "                       (\"none\": silent throughout)\n"
        "  peak_dbfs, rms_dbfs  levels from T seconds on (\"-inf\" for pure silence)\n"
        "  frequency_hz         the strongest tone (FFT peak, refined; within a small\n"
        "                       fraction of a hertz for a steady sine of 1 s or more),\n"
        "                       measured over the newest 262144 frames that come after\n"
        "                       both the first sound and T (\"none\" when that is empty\n"
        "                       or silent)\n"
        "  frequency_window_seconds  how much audio the frequency was measured over\n"
        "and of the run itself: start_clock_seconds (the first block's time on the steady\n"
        "clock), late_wakeups (stretches of blocks that each began more than a block after\n"
        "their deadline: the host behind real time) with, for the first 16, at_seconds\n"
        "(where in the output) and late_ms (the greatest lateness).\n"
        "--clock-ppm P paces the blocks as a host whose clock runs P parts per million fast\n"
        "(negative: slow) against the system's, one block every N/(R*(1+P*1e-6)) seconds,\n"
        "while it still claims rate R: a device on the system's clock then runs P ppm slow\n"
        "against the host (P = 1000: as a device 1000 ppm slow). The run takes S/(1+P*1e-6)\n"
        "seconds of the system clock.\n"
        "A plug-in that must find a device first (as an audio-input plug-in does) is silent\n"
        "for a moment: --settle keeps that out of the levels. The WAV file holds everything.\n"
        "--state-in hands the plug-in a state chunk before processing is set up, as a host\n"
        "does when it loads a project; --state-out writes the component's chunk once\n"
        "processing has stopped, as a host does when it saves one.\n"
        "Exit status 1 when a plug-in call does not answer kResultOk, when the output holds\n"
        "NaN or infinite samples, or when the WAV file or a state file cannot be read or\n"
        "written.";
    return command;
}

// The steps go from cheap to costly: arguments are checked before the plug-in loads, and the
// plug-in loads before the WAV file is opened, so a bad bundle path creates no file. The report
// comes last, so an exception on the way leaves no half-printed one.
int runRunCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err)
{
    const RunSettings settings = readSettings(arguments);
    PacedSession session(settings.bundle, settings.state);
    const std::unique_ptr<StereoWavWriter> wav = openWav(settings);

    session.start(settings.sampleRate, settings.blockSize, settings.clockPpm);
    OutputMeasures measures(settings);
    const RunStatistics statistics = processBlocks(session, settings, measures, wav.get());
    // Has to come before requireCleanShutdown, which looks only at the failures this call
    // recorded.
    const std::size_t stateBytes = session.end();
    session.requireCleanShutdown();
    if (wav)
        wav->finish();

    Report report(out);
    reportRun(report, settings, statistics, session, stateBytes);
    const std::uint64_t nonFinite = reportOutput(report, measures);
    // Flushed so that the whole report is out before an error line goes to err.
    out.flush();
    return exitStatusFor(nonFinite, err);
}

} // namespace lx4host::cli
