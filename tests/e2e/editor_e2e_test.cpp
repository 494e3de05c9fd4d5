// "lx4-host editor" as a user runs it: the plug-in's editor in a window on a
// real display (a private Xvfb; on Windows the one Wine's prefix runs on),
// clicked with the real pointer while the plug-in processes and lists the
// LX-4s of the test's own PulseAudio server. What the clicks selected comes
// back in the chunk the tool writes, and the picture it writes must be the
// editor's. The platform's side is in HostToolFixture_*.cpp. The pixels,
// the clicks, the selection kept and the status after the LX-4's removal and
// the server's restart run over every format whose editor lx4-host opens.
#include "HostToolFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {
namespace {

// The editor as it draws itself: its size, background, device bar (y 78 to
// 130) and the band of its title.
constexpr int kEditorWidth = 500;
constexpr int kEditorHeight = 152;
constexpr std::uint32_t kBackground = 0x161920;
constexpr std::uint32_t kBar = 0x2F3D4D;

// The state chunk holds one key, "device": its value sits between 27 bytes
// of header and 21 of trailer.
constexpr std::size_t kValueOffset = 27;
constexpr std::size_t kTrailerBytes = 21;

std::string selectedDevice(const std::string& chunk)
{
    if (chunk.size() < kValueOffset + kTrailerBytes)
        return "(a chunk of " + std::to_string(chunk.size()) + " bytes)";
    return chunk.substr(kValueOffset, chunk.size() - kValueOffset - kTrailerBytes);
}

// A chunk as a project would hold it with `device` selected.
std::string chunkSelecting(const std::string& device)
{
    return std::string("__dpf_state_begin__\0device\0", kValueOffset) + device +
           std::string("\0__dpf_state_end__\0\xFE\0", kTrailerBytes);
}

void writeChunkSelecting(const std::string& device, const std::string& path)
{
    std::ofstream(path, std::ios::binary) << chunkSelecting(device);
}

// A PNG file lx4-host wrote; pixels as 0xRRGGBB.
class Picture {
public:
    Picture(const HostRig& rig, const std::string& path) : image_(rig.readPng(path)) {}

    bool valid() const { return image_.has_value(); }
    int width() const { return image_->width; }
    int height() const { return image_->height; }
    std::uint32_t at(int x, int y) const { return image_->at(x, y) & 0xFFFFFF; }
    // Pixels of the rectangle [x0, x1) x [y0, y1) that are not `colour`.
    int countOther(int x0, int y0, int x1, int y1, std::uint32_t colour) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += at(x, y) != colour ? 1 : 0;
        return count;
    }
    // Pixels of the rectangle whose three channels are all above 200.
    int countBright(int x0, int y0, int x1, int y1) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t pixel = at(x, y);
                count += (pixel >> 16 & 0xFF) > 200 && (pixel >> 8 & 0xFF) > 200 && (pixel & 0xFF) > 200 ? 1 : 0;
            }
        return count;
    }
    // The rightmost column with light pixels (text) in rows [y0, y1), or -1.
    int textRightEdge(int y0, int y1) const
    {
        int right = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < width(); ++x) {
                const std::uint32_t pixel = at(x, y);
                if ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF) > 360)
                    right = std::max(right, x);
            }
        return right;
    }

private:
    std::optional<lx4host::RgbImage> image_;
};

class EditorEndToEnd : public HostToolTest {
protected:
    void SetUp() override
    {
        HostToolTest::SetUp();
        ASSERT_NO_THROW(rig().useDisplay());
    }

    std::string file(const std::string& name) { return rig().file(name); }

    // Two LX-4s, listed only: enough to be selected. Returns their ids in
    // the order "devices" lists them, which is the order a press on the bar
    // goes through them where every process lists them alike.
    std::vector<std::string> addTwoDevices()
    {
        std::vector<std::string> added;
        for (const char* label : {"first", "second"}) {
            const std::string name = HostRig::uniqueName();
            rig().addListedLx4(name, std::string("Tarnik Tendra LX-4 (") + label + ")");
            added.push_back(name);
        }
        const CommandResult listed = host({"devices"});
        EXPECT_EQ(listed.exitCode, 0) << listed.describe();
        std::vector<std::string> order;
        for (int index = 0;; ++index) {
            const std::string key = "device[" + std::to_string(index) + "]";
            const auto id = reportItem(listed.out, key + ".id");
            if (!id)
                break;
            if (reportItem(listed.out, key + ".matches") == "yes")
                order.push_back(*id);
        }
        EXPECT_EQ(order.size(), 2u) << listed.out;
        for (const char* label : {"first", "second"})
            EXPECT_NE(listedIndex(listed.out, std::string("Tarnik Tendra LX-4 (") + label + ")"), std::nullopt)
                << label << " not listed: " << listed.out;
        if (hostPlatform().idIsSourceName) {
            for (const std::string& name : added)
                EXPECT_NE(std::find(order.begin(), order.end(), name), order.end())
                    << name << " not listed: " << listed.out;
        }
        return order;
    }

    // The picture must be the editor's, drawn: its size, its background,
    // its device bar, and text in the title and status lines.
    void expectEditorPicture(const CommandResult& run)
    {
        EXPECT_EQ(reportItem(run.out, "editor.png"), asReported(file("editor.png")));
        EXPECT_EQ(reportItem(run.out, "editor.png_width"), std::to_string(kEditorWidth));
        EXPECT_EQ(reportItem(run.out, "editor.png_height"), std::to_string(kEditorHeight));
        const Picture picture(rig(), file("editor.png"));
        ASSERT_TRUE(picture.valid()) << "not a PNG file: " << file("editor.png");
        ASSERT_EQ(picture.width(), kEditorWidth);
        ASSERT_EQ(picture.height(), kEditorHeight);
        EXPECT_EQ(picture.at(3, 3), kBackground) << std::hex << picture.at(3, 3);
        EXPECT_EQ(picture.at(250, 81), kBar) << std::hex << picture.at(250, 81);
        EXPECT_EQ(picture.at(3, 140), kBackground) << "below the bar, left of it";
        // "Tarnik Tendra LX-4 Input" in near-white at the top left.
        EXPECT_GT(picture.countBright(18, 10, 300, 38), 150) << "no title";
        EXPECT_EQ(picture.countOther(380, 10, 497, 38, kBackground), 0) << "something beside the title";
        // The status line under it.
        EXPECT_GT(picture.countOther(18, 46, 490, 70, kBackground), 50) << "no status line";
        // The bar's label.
        EXPECT_GT(picture.countBright(26, 94, 480, 116), 30) << "no label on the bar";
    }
};

// The cases that mean the same in every format lx4-host hosts, run over each.
class EditorEachFormat : public EditorEndToEnd, public ::testing::WithParamInterface<HostedFormat> {
protected:
    std::string plugin() const { return GetParam().plugin(); }
};

// The device manager lists devices every 750 ms and the editor looks at the
// plug-in every 300 ms; a press acts on what the editor last saw. So the
// first press comes well after both have seen the two devices, and the
// second well after the editor has seen the first press's selection.
TEST_P(EditorEachFormat, APressOnTheBarSelectsTheFirstListedDeviceAndASecondTheNext)
{
    const std::vector<std::string> order = addTwoDevices();
    ASSERT_EQ(order.size(), 2u);

    const CommandResult run = host({"editor", plugin(), "--seconds", "6", "--click", "250,100@2.5", "--click",
                                    "250,100@4.5", "--png", file("editor.png"), "--state-out", file("out.chunk")});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    std::cout << run.out;
    EXPECT_EQ(reportItem(run.out, "editor.width"), "500");
    EXPECT_EQ(reportItem(run.out, "editor.height"), "152");
    EXPECT_EQ(reportItem(run.out, "editor.display"), rig().displayName());
    EXPECT_EQ(reportItem(run.out, "editor.closed_by_user"), "no");
    EXPECT_EQ(reportItem(run.out, "editor.clicks"), "2");
    EXPECT_EQ(reportItem(run.out, "editor.clicks_delivered"), "2");
    EXPECT_EQ(reportItem(run.out, "editor.click[1].point"), "250,100");
    const double delivered = std::stod(reportItem(run.out, "editor.click[1].delivered_seconds").value_or("-1"));
    EXPECT_GE(delivered, 4.5);
    EXPECT_LT(delivered, 6.0);
    EXPECT_GT(std::stod(reportItem(run.out, "editor.blocks").value_or("0")), 0.0) << "nothing was processed";
    EXPECT_EQ(reportItem(run.out, "editor.state_out"), asReported(file("out.chunk")));

    // Where the editor's process may list the two in another order than
    // "devices" did, two presses end on either of them.
    const std::string selected = selectedDevice(readFile(file("out.chunk")));
    if (hostPlatform().stableListingOrder) {
        EXPECT_EQ(selected, order[1]) << "first listed: " << order[0] << ", second: " << order[1];
    } else {
        EXPECT_TRUE(selected == order[0] || selected == order[1]) << selected;
    }
    expectEditorPicture(run);
}

// Starting from a project that selected one of two devices, one press moves
// on to the other, whatever order the process lists them in. (Without the
// chunk, the same press would select the first listed.)
TEST_P(EditorEachFormat, AStateChunkIsAppliedBeforeTheEditorOpensAndAPressMovesOnFromIt)
{
    const std::vector<std::string> order = addTwoDevices();
    ASSERT_EQ(order.size(), 2u);
    writeChunkSelecting(order[0], file("in.chunk"));

    const CommandResult run = host({"editor", plugin(), "--state-in", file("in.chunk"), "--seconds", "4", "--click",
                                    "250,100@2.5", "--png", file("editor.png"), "--state-out", file("out.chunk")});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    std::cout << run.out;
    EXPECT_EQ(reportItem(run.out, "editor.state_in"), asReported(file("in.chunk")));
    EXPECT_EQ(reportItem(run.out, "editor.clicks_delivered"), "1");
    EXPECT_EQ(selectedDevice(readFile(file("out.chunk"))), order[1]) << "started from " << order[0];
    expectEditorPicture(run);
}

// Without clicks the selection stays as the project had it, and a press
// below the bar selects nothing.
TEST_F(EditorEndToEnd, APressBesideTheBarChangesNothing)
{
    const std::vector<std::string> order = addTwoDevices();
    ASSERT_EQ(order.size(), 2u);
    writeChunkSelecting(order[1], file("in.chunk"));
    const CommandResult run = host({"editor", rig().bundle(), "--state-in", file("in.chunk"), "--seconds", "3.5", "--click",
                                    "250,140@2.5", "--png", file("editor.png"), "--state-out", file("out.chunk")});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_EQ(reportItem(run.out, "editor.clicks_delivered"), "1");
    EXPECT_EQ(selectedDevice(readFile(file("out.chunk"))), order[1]);
}

// Once the audio server has restarted and the LX-4 is back, the editor reads
// as it did before the restart: its status line and its bar show the same
// pixels ("Receiving USB audio", "1 / 1   Tarnik Tendra LX-4 (e2e)"), not
// "Waiting for LX-4" and "Select LX-4". Takes about 13 s.
TEST_P(EditorEachFormat, AfterTheServerRestartsTheEditorShowsTheLx4AsBefore)
{
    const std::string device = HostRig::uniqueName();
    rig().addLx4(device, "Tarnik Tendra LX-4 (e2e)", 997);
    const CommandResult before = host({"editor", plugin(), "--seconds", "2", "--png", file("before.png")});
    ASSERT_EQ(before.exitCode, 0) << before.describe();

    BackgroundHost editor(rig(), {"editor", plugin(), "--seconds", "8", "--png", file("editor.png")});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rig().stopServer();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    rig().startServer();
    rig().addLx4(device, "Tarnik Tendra LX-4 (e2e)", 997);
    const CommandResult& after = editor.result();
    ASSERT_EQ(after.exitCode, 0) << after.describe();
    expectEditorPicture(after);

    const Picture was(rig(), file("before.png"));
    const Picture is(rig(), file("editor.png"));
    ASSERT_TRUE(was.valid() && is.valid());
    int statusDifferences = 0;
    int barDifferences = 0;
    for (int x = 0; x < kEditorWidth; ++x) {
        for (int y = 40; y < 74; ++y)
            statusDifferences += was.at(x, y) != is.at(x, y) ? 1 : 0;
        for (int y = 78; y < 131; ++y)
            barDifferences += was.at(x, y) != is.at(x, y) ? 1 : 0;
    }
    EXPECT_EQ(statusDifferences, 0) << "the status line differs from the one before the restart";
    EXPECT_EQ(barDifferences, 0) << "the device bar differs from the one before the restart";
}

TEST_F(EditorEndToEnd, AClickOutsideTheEditorIsAUsageError)
{
    const CommandResult run =
        host({"editor", rig().bundle(), "--click", "500,100@1", "--png", file("editor.png")});
    EXPECT_EQ(run.exitCode, 2) << run.describe();
    EXPECT_NE(run.err.find("--click 500,100@1 is outside the editor, which is 500x152"), std::string::npos) << run.err;
    EXPECT_TRUE(readFile(file("editor.png")).empty()) << "a picture was written";
}

// The status line says what happened when the LX-4 it receives is removed:
// its text, as wide as it is, moves its right edge ("Receiving USB audio"
// ends between x 100 and 230).
TEST_P(EditorEachFormat, TheStatusLineLeavesReceivingWhenTheLx4IsRemoved)
{
    const std::string device = HostRig::uniqueName();
    rig().addLx4(device, "Tarnik Tendra LX-4 (e2e)", 997);
    const CommandResult receiving = host({"editor", plugin(), "--seconds", "3", "--png", file("receiving.png")});
    ASSERT_EQ(receiving.exitCode, 0) << receiving.describe();

    BackgroundHost editor(rig(), {"editor", plugin(), "--seconds", "9", "--png", file("editor.png")});
    std::this_thread::sleep_for(std::chrono::seconds(4));
    rig().removeLx4(device);
    const CommandResult& unplugged = editor.result();
    ASSERT_EQ(unplugged.exitCode, 0) << unplugged.describe();
    expectEditorPicture(unplugged);

    const Picture before(rig(), file("receiving.png"));
    const Picture after(rig(), file("editor.png"));
    ASSERT_TRUE(before.valid() && after.valid());
    // The status line's rows (the editor's layout: title, status, bar).
    const int receivingEdge = before.textRightEdge(42, 69);
    const int unpluggedEdge = after.textRightEdge(42, 69);
    std::cout << "status text ends at x " << receivingEdge << " receiving, at x " << unpluggedEdge << " unplugged\n";
    EXPECT_GT(receivingEdge, 100) << "the status line of the receiving editor is not \"Receiving USB audio\"";
    EXPECT_LT(receivingEdge, 230) << "the status line of the receiving editor is not \"Receiving USB audio\"";
    const int shift = hostPlatform().unpluggedStatusShift;
    if (shift > 0) {
        EXPECT_GE(unpluggedEdge, receivingEdge + shift) << "the status line did not change to a longer text";
    } else {
        EXPECT_LE(unpluggedEdge, receivingEdge + shift) << "the status line did not change to a shorter text";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorEachFormat, ::testing::ValuesIn(formatsWithEditor()), formatName);

} // namespace
} // namespace lx4e2e
