// lx4-host editor: opens the plug-in's editor in a window of its own while
// the plug-in processes in real time, clicks it where asked, and keeps a
// picture of what it showed at the end.
#include "editor_command.hpp"

#include "commands.hpp"
#include "hosted_editor.hpp"
#include "lv2_hosting.hpp"
#include "paced_session.hpp"
#include "report.hpp"

#include "lx4host/clap_editor.hpp"
#include "lx4host/editor_window.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/files.hpp"
#include "lx4host/rgb_image.hpp"
#include "lx4host/run_loop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace lx4host::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What an audio device at a common setting would ask of the plug-in.
constexpr double kSampleRate = 48000;
// At 48000 Hz a block of 256 frames is about 5.3 ms of audio.
constexpr vst3::int32 kBlockSize = 256;
// Whole-number coordinates up to this many digits; far beyond any screen.
constexpr std::size_t kMaxCoordinateDigits = 6;

// Digits only, so signs, blanks and decimal points give nothing. The length limit caps the value
// at 999999, which keeps std::stoi from overflowing; leading zeros are allowed but count as
// digits.
std::optional<int> coordinate(const std::string& text)
{
    if (text.empty() || text.size() > kMaxCoordinateDigits ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// The clock counts in whole ticks, so the fractional seconds need an explicit cast, which drops
// any part below one tick.
Clock::time_point after(Clock::time_point start, double seconds)
{
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The session's blocks from a thread of their own, as an audio device asks
// for them; the editor runs on the calling thread meanwhile, as in any host.
class RealTimeSilence {
public:
    // The thread starts right here, so the session must already be started, and it must outlive
    // this object.
    explicit RealTimeSilence(PacedSession& session) : session_(session), thread_([this] { run(); }) {}
    // Covers the way out through an exception: destroying a std::thread that is still joinable
    // would end the program.
    ~RealTimeSilence() { stop(); }

    // The thread holds this object's address, so the object can be neither copied nor moved.
    RealTimeSilence(const RealTimeSilence&) = delete;
    RealTimeSilence& operator=(const RealTimeSilence&) = delete;

    // Waits for the block in progress to finish. A second call finds nothing to join and returns,
    // so the destructor may follow an explicit stop().
    void stop()
    {
        stopRequested_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Why processing ended before stop(); read it after stop().
    const std::string& failure() const noexcept { return failure_; }

private:
    // Has no wait of its own; the pace comes from processNext(). An exception that left a thread's
    // function would end the program, so it is kept as text and the loop ends, while the editor
    // goes on until closeDown reports it.
    void run()
    {
        while (!stopRequested_) {
            try {
                session_.processNext();
            } catch (const std::exception& error) {
                failure_ = error.what();
                return;
            }
        }
    }

    PacedSession& session_;
    // Written by the main thread and read by the audio thread, hence atomic.
    std::atomic<bool> stopRequested_{false};
    // A plain string without a lock: the audio thread writes it at most once, and the join in
    // stop() puts that write before the main thread's read.
    std::string failure_;
    std::thread thread_; // last: starts once everything it uses exists
};

// The view as the host holds it: on screen after attach, and taken off
// screen (removed), let go of its frame and released when closed.
class OpenView {
public:
    // Takes over the reference the caller received with the view and adds none; close() gives it
    // back.
    explicit OpenView(vst3::IPlugView* view) : view_(view) {}
    ~OpenView() { close(); }

    OpenView(const OpenView&) = delete;
    OpenView& operator=(const OpenView&) = delete;

    vst3::IPlugView* operator->() const noexcept { return view_; }
    explicit operator bool() const noexcept { return view_ != nullptr; }

    // A refused attach throws before the mark is set, so close() then skips removed() for a view
    // that never came on screen.
    void attach(void* parent, const char* platformType)
    {
        requireOk(view_->attached(parent, platformType), "IPlugView::attached");
        attached_ = true;
    }

    // The order matters: the view leaves the screen while it still has its frame, then drops the
    // frame, and only then loses this reference. The null pointer left behind makes a further
    // call, such as the destructor's, do nothing.
    void close()
    {
        if (view_ == nullptr)
            return;
        if (attached_)
            view_->removed();
        view_->setFrame(nullptr);
        view_->release();
        view_ = nullptr;
        attached_ = false;
    }

private:
    vst3::IPlugView* view_;
    bool attached_ = false;
};

// What happened while the editor was open.
struct EditorTimeline {
    // Per click, in command-line order: when it went out after the editor
    // opened, or nothing when it was not sent.
    std::vector<std::optional<double>> deliveredSeconds;
    bool closedByUser = false;
    double shownSeconds = 0;

    // Counts the clicks that have a time; an empty entry means not sent, whether covered or never
    // reached.
    std::size_t delivered() const
    {
        return static_cast<std::size_t>(
            std::count_if(deliveredSeconds.begin(), deliveredSeconds.end(), [](const auto& at) { return at.has_value(); }));
    }
};

// What the report tells beside the settings.
struct EditorRun {
    std::string display;
    // The size the editor asked for before it was shown; the picture's size is kept apart below
    // because the editor may have changed it since.
    int width = 0;
    int height = 0;
    unsigned resizeRequests = 0;
    std::uint64_t blocks = 0;
    EditorTimeline timeline;
    int pictureWidth = 0;
    int pictureHeight = 0;
    // Stays 0 until the session has ended.
    std::size_t stateBytes = 0;
};

// Called before anything is opened, so a mistyped folder doesn't cost a whole run. "shots/a.png"
// checks "shots"; a bare "a.png" has an empty parent and checks ".". Only the folder is tested, so
// writing the file can still fail later.
void requireWritableFolderFor(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
    const std::string name = folder.empty() ? "." : folder.u8string();
    if (!isWritableFolder(name))
        throw Error("cannot write the PNG file '" + path + "': the folder '" + name +
                    "' does not exist or is not writable");
}

// A run without clicks goes ahead on a display that cannot send them.
void requireClicksCanBeSent(const EditorWindow& window, const std::vector<TimedClick>& clicks)
{
    if (!clicks.empty() && !window.canClick())
        throw Error("the X server " + window.displayName() + " has no XTest extension, which --click needs");
}

// A VST3 editor: the controller's view "editor", attached with a frame that
// runs on the loop.
class Vst3Editor final : public HostedEditor {
public:
    // The view is already held by its member when the platform test throws, so it is released on
    // that path too.
    explicit Vst3Editor(PluginInstance& instance) : view_(createView(instance))
    {
        if (view_->isPlatformTypeSupported(EditorWindow::viewPlatformType()) != vst3::kResultTrue)
            throw Error(std::string("the plug-in's editor cannot be embedded in this host's window (\"") +
                        EditorWindow::viewPlatformType() + "\")");
    }

    // A view reports edges, not a size: left 10 and right 410 make a width of 400. The rectangle
    // is kept for currentSize to fall back on.
    void askedSize(int& width, int& height) override
    {
        vst3::ViewRect size{};
        requireOk(view_->getSize(&size), "IPlugView::getSize");
        width = size.right - size.left;
        height = size.bottom - size.top;
        asked_ = size;
    }

    // Each step needs the one before. The window must exist before its handle can be passed on,
    // and the frame must be set before the view is attached, because a Linux view may ask the
    // frame for the run loop during attached() and refuse without one.
    void show(EditorWindow& window, int width, int height, const RefPtr<RunLoop>& loop) override
    {
        window.show(width, height, *loop);
        frame_ = EditorFrame::create(window, loop);
        requireOk(view_->setFrame(frame_.get()), "IPlugView::setFrame");
        view_.attach(window.viewParent(), EditorWindow::viewPlatformType());
    }

    // The view's size now, which may differ from the size it asked for.
    void currentSize(int& width, int& height) override
    {
        vst3::ViewRect size = asked_;
        // A failed call may have changed the rectangle, so it is set back to the size asked for at
        // first.
        if (view_->getSize(&size) != vst3::kResultOk)
            size = asked_;
        width = size.right - size.left;
        height = size.bottom - size.top;
    }

    // The view goes first, while its frame still has a window to work on; then the frame lets go
    // of the window. The frame itself is kept, so the count of resize requests can be read
    // afterwards.
    void close() override
    {
        view_.close();
        if (frame_)
            frame_->detachWindow();
    }

    // Before show() there is no frame, so nothing can have been requested.
    unsigned resizeRequests() const override { return frame_ ? frame_->resizeRequests() : 0; }

private:
    // Static because it runs in the constructor's initializer list, where the object isn't
    // complete. It answers a non-null view or throws, so the rest of the class need not test for
    // null.
    static vst3::IPlugView* createView(PluginInstance& instance)
    {
        if (instance.controller() == nullptr)
            throw Error("the plug-in has no edit controller, so no editor");
        vst3::IPlugView* const view = instance.controller()->createView("editor");
        if (view == nullptr)
            throw Error("the plug-in offers no editor: IEditController::createView(\"editor\") answered null");
        return view;
    }

    OpenView view_;
    vst3::ViewRect asked_{};
    RefPtr<EditorFrame> frame_;
};

// A CLAP editor: the gui extension, embedded, its timers and descriptors on
// the loop (lx4host/clap_editor.hpp).
class ClapHostedEditor final : public HostedEditor {
public:
    explicit ClapHostedEditor(ClapPluginInstance& instance) : instance_(instance), editor_(instance) {}

    // There is no separate record of the first size: before the editor is shown, its present size
    // is the size it asks for.
    void askedSize(int& width, int& height) override { currentSize(width, height); }

    // The window has to be on screen before the editor can be embedded in it.
    void show(EditorWindow& window, int width, int height, const RefPtr<RunLoop>& loop) override
    {
        window.show(width, height, *loop);
        editor_.attach(window, *loop);
    }

    void currentSize(int& width, int& height) override
    {
        uint32_t w = 0, h = 0;
        editor_.size(w, h);
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }

    // The count of resize requests is kept: the instance goes with the
    // session's teardown, after the editor.
    void close() override
    {
        // The count is read after the editor has closed, so requests made during closing are
        // included.
        editor_.close();
        resizeRequests_ = static_cast<unsigned>(instance_.resizeRequests());
        closed_ = true;
    }

    // Until close() the instance is asked directly; afterwards the stored count is used and the
    // instance is no longer touched.
    unsigned resizeRequests() const override
    {
        return closed_ ? resizeRequests_ : static_cast<unsigned>(instance_.resizeRequests());
    }

private:
    ClapPluginInstance& instance_;
    ClapEditor editor_;
    bool closed_ = false;
    unsigned resizeRequests_ = 0;
};

// Tries the formats in turn: a null answer from openLv2Editor or vst3Instance() means the next one
// applies. The last line relies on the plug-in being a CLAP one once the other two are ruled out.
std::unique_ptr<HostedEditor> createEditor(HostedPlugin& plugin, EditorWindow& window, const RefPtr<RunLoop>& loop)
{
    if (std::unique_ptr<HostedEditor> lv2Editor = openLv2Editor(plugin, window, loop, kSampleRate, kBlockSize))
        return lv2Editor;
    if (PluginInstance* const vst3Instance = plugin.vst3Instance())
        return std::make_unique<Vst3Editor>(*vst3Instance);
    return std::make_unique<ClapHostedEditor>(*plugin.clapInstance());
}

// The size the editor asks for before it is shown; every click must fall
// inside it.
void requireSize(HostedEditor& editor, const std::vector<TimedClick>& clicks, int& width, int& height)
{
    // Must come before show(), so that an empty size or a click outside ends the command before
    // processing starts.
    editor.askedSize(width, height);
    if (width <= 0 || height <= 0)
        throw Error("the editor asks for an empty window (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    checkClicksInside(clicks, width, height);
}

// Runs the loop for the editor's time on screen, sending each click when it
// is due, and warns of each click another window kept from the editor.
EditorTimeline clickThenWait(EditorWindow& window, RunLoop& loop, const EditorSettings& settings, std::ostream& err)
{
    // All times are measured from this one moment, so a late click doesn't push back the ones
    // after it or the end of the run.
    const Clock::time_point opened = Clock::now();
    const auto secondsOpen = [&] { return std::chrono::duration<double>(Clock::now() - opened).count(); };

    // In time order; clicks at the same time keep the command line's order.
    std::vector<std::size_t> order(settings.clicks.size());
    // Sorts indices and leaves the clicks in place, because results are stored by command-line
    // position. Clicks at 2 s and 0.5 s give the order 1, 0, and their times still land in entries
    // 0 and 1.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return settings.clicks[a].seconds < settings.clicks[b].seconds;
    });
    EditorTimeline timeline;
    // Every entry starts out empty, so a click that is never reached counts as not sent without
    // further work.
    timeline.deliveredSeconds.resize(settings.clicks.size());
    for (const std::size_t index : order) {
        const TimedClick& click = settings.clicks[index];
        // False means the window was closed before the time came; the remaining clicks are then
        // dropped.
        if (!loop.runUntil(after(opened, click.seconds))) {
            timeline.closedByUser = true;
            break;
        }
        // A covered point doesn't end the run. Its entry stays empty, which later turns the exit
        // status into a failure.
        if (window.click(click.x, click.y))
            timeline.deliveredSeconds[index] = secondsOpen();
        else
            err << kProgramName << ": warning: the point " << click.x << "," << click.y
                << " of the editor is covered by another window; that click was not sent\n";
    }
    // Waits out the rest of the time after the last click; with no clicks this is the whole wait.
    // The loop is not run again once the window was closed.
    if (!timeline.closedByUser)
        timeline.closedByUser = !loop.runUntil(after(opened, settings.seconds));
    // Measured and not copied from the settings, because closing the window early makes it
    // shorter.
    timeline.shownSeconds = secondsOpen();
    return timeline;
}

// The window's pixels at the editor's size now, which may differ from the
// size it asked for, written to the PNG file.
RgbImage keepPicture(EditorWindow& window, HostedEditor& editor, const std::string& pngPath)
{
    // Has to run before the editor is closed, while its pixels are still in the window. Writing
    // the file here also means the picture is kept even if the teardown fails.
    int width = 0, height = 0;
    editor.currentSize(width, height);
    RgbImage picture = window.capture(width, height);
    writePng(picture, pngPath);
    return picture;
}

// The host's teardown: the editor closed, processing stopped, --state-out
// written, the plug-in terminated. Returns the chunk's size.
std::size_t closeDown(HostedEditor& editor, RealTimeSilence& audio, PacedSession& session)
{
    // The editor closes while audio still runs, as in a host that keeps playing. The audio thread
    // must be joined before the session ends, since it calls into the session.
    editor.close();
    audio.stop();
    const std::size_t stateBytes = session.end();
    // Thrown only after session.end(), so a processing failure doesn't skip the teardown or the
    // state file.
    if (!audio.failure().empty())
        throw Error("processing failed: " + audio.failure());
    session.requireCleanShutdown();
    return stateBytes;
}

// Runs after the teardown, when all values are final; a run that throws earlier prints no report.
void reportEditor(std::ostream& out, const EditorSettings& settings, const EditorRun& run)
{
    Report report(out);
    report.section("editor");
    report.item("editor.bundle", settings.bundle);
    report.item("editor.display", run.display);
    report.item("editor.width", run.width);
    report.item("editor.height", run.height);
    report.item("editor.resize_requests", run.resizeRequests);
    report.item("editor.seconds", formatNumber(settings.seconds));
    report.item("editor.shown_seconds", formatFixed(run.timeline.shownSeconds, 3));
    report.item("editor.closed_by_user", run.timeline.closedByUser ? "yes" : "no");
    report.item("editor.sample_rate", formatNumber(kSampleRate));
    report.item("editor.block_size", kBlockSize);
    report.item("editor.blocks", run.blocks);
    report.item("editor.clicks", settings.clicks.size());
    report.item("editor.clicks_delivered", run.timeline.delivered());
    for (std::size_t i = 0; i < settings.clicks.size(); ++i) {
        const std::string key = "editor.click[" + std::to_string(i) + "]";
        const TimedClick& click = settings.clicks[i];
        // Settings and timeline share one index, the click's place on the command line, so the
        // report keeps that order even when the clicks went out in another.
        const std::optional<double>& delivered = run.timeline.deliveredSeconds[i];
        report.item(key + ".point", std::to_string(click.x) + "," + std::to_string(click.y));
        report.item(key + ".planned_seconds", formatNumber(click.seconds));
        report.item(key + ".delivered_seconds", delivered ? formatFixed(*delivered, 3) : "not delivered");
    }
    report.item("editor.png", settings.pngPath);
    report.item("editor.png_width", run.pictureWidth);
    report.item("editor.png_height", run.pictureHeight);
    // The state lines appear only when the matching option was given.
    if (settings.state.in)
        report.item("editor.state_in", *settings.state.in);
    if (settings.state.out) {
        report.item("editor.state_out", *settings.state.out);
        report.item("editor.state_out_bytes", run.stateBytes);
    }
    // Flushed before exitStatusFor writes any error, so the report comes out ahead of it.
    out.flush();
}

// Success only when every click went out.
int exitStatusFor(const EditorTimeline& timeline, std::ostream& err)
{
    // With no clicks both counts are 0 and the run succeeds. Clicks missed because the user closed
    // the window count as not sent, just like covered ones.
    const std::size_t clicks = timeline.deliveredSeconds.size();
    const std::size_t delivered = timeline.delivered();
    if (delivered < clicks) {
        err << kProgramName << ": error: " << clicks - delivered << " of " << clicks << " click(s) were not sent\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

} // namespace

TimedClick parseClick(const std::string& text)
{
    // Builds the error and leaves the throw to the caller, so each refusal carries the same form
    // and the full text given.
    const auto wrong = [&](const std::string& why) {
        return UsageError("--click needs X,Y@T (" + why + "), not '" + text + "'");
    };
    const std::size_t at = text.find('@');
    const std::size_t comma = text.find(',');
    // Exactly one comma and one "@" are allowed, with the comma first. A decimal comma in the
    // time, as in "10,20@1,5", is therefore refused here.
    if (at == std::string::npos || comma == std::string::npos || comma > at ||
        text.find('@', at + 1) != std::string::npos || text.find(',', comma + 1) != std::string::npos)
        throw wrong("a point X,Y, an '@' and a time T in seconds");
    const std::optional<int> x = coordinate(text.substr(0, comma));
    const std::optional<int> y = coordinate(text.substr(comma + 1, at - comma - 1));
    if (!x || !y)
        throw wrong("X and Y are whole numbers of pixels from 0");
    TimedClick click;
    click.x = *x;
    click.y = *y;
    // parseReal's message would speak of a plain number; it is replaced by one that shows the
    // whole X,Y@T form.
    try {
        click.seconds = parseReal("--click", text.substr(at + 1));
    } catch (const UsageError&) {
        throw wrong("T is a number of seconds");
    }
    // parseReal lets negative numbers through, so the lower bound is checked here; the upper one
    // depends on --seconds and is left to readEditorSettings.
    if (click.seconds < 0)
        throw wrong("T is a number of seconds from 0");
    return click;
}

// The length of the run is settled first, because each click's time is checked against it; the
// order of the options on the command line doesn't matter.
EditorSettings readEditorSettings(const ParsedArguments& arguments)
{
    EditorSettings settings;
    settings.bundle = arguments.positional(0);
    if (arguments.has("--seconds")) {
        settings.seconds = parseReal("--seconds", arguments.value("--seconds"));
        if (settings.seconds <= 0 || settings.seconds > kEditorMaxSeconds)
            throw UsageError("--seconds must be above 0 and at most " + formatNumber(kEditorMaxSeconds) + ", not " +
                             arguments.value("--seconds"));
    }
    for (const std::string& text : arguments.values("--click")) {
        const TimedClick click = parseClick(text);
        // The end itself is excluded: with --seconds 3 a click at 2.9 passes and one at 3 is
        // refused.
        if (click.seconds >= settings.seconds)
            throw UsageError("--click " + text + " comes at or after the end of the run (--seconds " +
                             formatNumber(settings.seconds) + "); T must be less than that");
        settings.clicks.push_back(click);
    }
    // The table marks --png as required, so parsing has already refused a line without it and
    // value() finds one. An empty name can still arrive through "--png=".
    settings.pngPath = arguments.value("--png");
    if (settings.pngPath.empty())
        throw UsageError("--png needs a file name");
    settings.state = readStateFiles(arguments);
    return settings;
}

// Pixels count from 0, so in a 400x300 editor 399,299 is the last valid point and 400,0 is
// outside. Negative values need no test, as parseClick accepts only digits.
void checkClicksInside(const std::vector<TimedClick>& clicks, int width, int height)
{
    for (const TimedClick& click : clicks)
        if (click.x >= width || click.y >= height)
            throw UsageError("--click " + std::to_string(click.x) + "," + std::to_string(click.y) + "@" +
                             formatNumber(click.seconds) + " is outside the editor, which is " +
                             std::to_string(width) + "x" + std::to_string(height) + " (X below " +
                             std::to_string(width) + ", Y below " + std::to_string(height) + ")");
}

CommandDefinition editorCommandDefinition()
{
    CommandDefinition command;
    command.name = "editor";
    command.summary = "Open a plug-in's editor in a window, click it, and save a picture of it";
    command.positionals = {"BUNDLE"};
    // The two flags at the end of each entry are required and repeatable, in that order: --png
    // must be given, and --click may come several times.
    command.options = {
        stateInOption(),
        {"--seconds", "S", "how long the editor stays open, above 0 and at most 3600 (default 3)", false, false},
        {"--click", "X,Y@T", "click the editor's point X,Y T seconds after it opened (0 <= T < S)", false, true},
        {"--png", "FILE", "write a PNG picture of the editor, as it showed at the end", true, false},
        stateOutOption(),
    };
    // The sample rate and block size here, and the limit and default in the --seconds help, are
    // plain text. They have to be changed by hand along with the constants and settings they
    // describe.
    command.description =
        "Needs an X display (DISPLAY) on Linux. Applies --state-in, sets up processing\n"
        "(48000 Hz, 256-frame blocks, real time) and processes stereo silence from an audio\n"
        "thread at real-time pace, while the editor (VST3: IPlugView, \"X11EmbedWindowID\",\n"
        "on Windows \"HWND\"; CLAP: the gui extension, embedded, \"x11\" or \"win32\"; LV2\n"
        "on Linux: the X11 UI, in ui:parent, with instance access and ui:resize) runs on\n"
        "the main thread in a top-level window of the size it asks for, driven by the host's\n"
        "run loop (VST3: IRunLoop; CLAP: the timers and descriptors the plug-in registers\n"
        "through timer-support and posix-fd-support; LV2: its idle interface every 16 ms;\n"
        "on Windows the thread's message loop, the editor's own timers included). Each\n"
        "--click moves the real pointer there and presses and releases button 1 (XTest),\n"
        "as a user would (on Windows the button's messages go to the window under the\n"
        "point); a click whose point another window covers is not sent. After S seconds\n"
        "the window's pixels go to the PNG file, the editor is closed, processing stops\n"
        "and --state-out receives the plug-in's state.\n"
        "Prints the editor's size, each click and when it went out, and the files written.\n"
        "Exit status 1 when there is no display, the plug-in offers no editor, a plug-in\n"
        "call fails, a file cannot be read or written, or a click could not be sent.";
    return command;
}

// Cheap checks come first, then the window, the plug-in and the editor's size, and only then does
// processing start. Declaration order matters as well: if a later step throws, locals are
// destroyed in reverse, so the audio thread is joined first, then the editor goes, then the
// session and last the window.
int runEditorCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err)
{
    const EditorSettings settings = readEditorSettings(arguments);
    requireWritableFolderFor(settings.pngPath);
    // Without a display there is nothing to do, so it comes first.
    EditorWindow window("lx4-host: " + std::filesystem::u8path(settings.bundle).filename().u8string());
    // Checked before the plug-in is loaded, so a display that cannot send clicks is reported at
    // once.
    requireClicksCanBeSent(window, settings.clicks);

    PacedSession session(settings.bundle, settings.state);
    const RefPtr<RunLoop> loop = RunLoop::create();
    const std::unique_ptr<HostedEditor> editor = createEditor(session.plugin(), window, loop);
    EditorRun run;
    run.display = window.displayName();
    requireSize(*editor, settings.clicks, run.width, run.height);

    // The session must be started before the audio thread exists, because that thread asks for its
    // first block immediately.
    session.start(kSampleRate, kBlockSize);
    RealTimeSilence audio(session);
    editor->show(window, run.width, run.height, loop);
    run.timeline = clickThenWait(window, *loop, settings, err);
    const RgbImage picture = keepPicture(window, *editor, settings.pngPath);
    run.pictureWidth = picture.width;
    run.pictureHeight = picture.height;
    run.stateBytes = closeDown(*editor, audio, session);
    // Read after closing, so late requests are included. The block count below is read once the
    // audio thread has been joined and can no longer change it.
    run.resizeRequests = editor->resizeRequests();
    run.blocks = session.blocks();

    reportEditor(out, settings, run);
    return exitStatusFor(run.timeline, err);
}

} // namespace lx4host::cli
