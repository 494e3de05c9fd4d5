// What the host checks need of a display they do not drive themselves: a
// window found by its class, the editor's drawing read from it, a press on
// it and keys typed into whatever the pointer is over, all through XTest.
//
//   lx4-x11-probe DISPLAY wait CLASS SECONDS
//       waits until a window of that class (or, for "title:TITLE", of that
//       title) is viewable; prints "ID WIDTHxHEIGHT+X+Y" (its place on the
//       screen)
//   lx4-x11-probe DISPLAY editor CLASS SECONDS [PNG]
//       waits until the editor's window shows its status line, then checks
//       it against the editor's known drawing: one PASS:/FAIL: line per
//       fault found (or one PASS: line), with the picture in PNG if given
//   lx4-x11-probe DISPLAY press CLASS X Y
//       a press and release of the primary button at (X, Y) of the window
//   lx4-x11-probe DISPLAY point CLASS
//       puts the pointer over the middle of the window, so keys go to it
//   lx4-x11-probe DISPLAY screen PNG
//       the whole screen as a PNG file, for a failure's log
//   lx4-x11-probe DISPLAY keys KEY...
//       each KEY pressed and released in turn: a key name ("Return"), a
//       combination ("ctrl+s") or text:TEXT, typed character by character
// Exit status: 0 done, 1 not found or a fault, 2 wrong usage.
#include "EditorDrawing.hpp"
#include "lx4host/rgb_image.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Found {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// A window is wanted by its class (or instance name), or by its title
// when `wanted` starts with "title:".
bool hasClass(Display* display, Window window, const std::string& wanted)
{
    if (wanted.rfind("title:", 0) == 0) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) == 0 || name == nullptr)
            return false;
        const bool match = wanted.compare(6, std::string::npos, name) == 0;
        XFree(name);
        return match;
    }
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0)
        return false;
    const bool match = (hint.res_class != nullptr && wanted == hint.res_class)
        || (hint.res_name != nullptr && wanted == hint.res_name);
    if (hint.res_name != nullptr)
        XFree(hint.res_name);
    if (hint.res_class != nullptr)
        XFree(hint.res_class);
    return match;
}

// The first viewable window of the class under `from`, depth first.
bool findViewable(Display* display, Window from, const std::string& wanted, Found& found)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, from, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    if (hasClass(display, from, wanted)) {
        Window child = 0;
        found.window = from;
        found.width = attributes.width;
        found.height = attributes.height;
        XTranslateCoordinates(display, from, DefaultRootWindow(display), 0, 0, &found.x, &found.y, &child);
        return true;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, from, &root, &parent, &children, &count) == 0)
        return false;
    bool match = false;
    for (unsigned i = 0; i < count && !match; ++i)
        match = findViewable(display, children[i], wanted, found);
    if (children != nullptr)
        XFree(children);
    return match;
}

bool waitFor(Display* display, const std::string& wanted, double seconds, Found& found)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (findViewable(display, DefaultRootWindow(display), wanted, found))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

lx4test::Picture pictureOf(Display* display, const Found& found)
{
    lx4test::Picture picture;
    XImage* image = XGetImage(display, found.window, 0, 0, static_cast<unsigned>(found.width),
                              static_cast<unsigned>(found.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = found.width;
    picture.height = found.height;
    for (int y = 0; y < found.height; ++y)
        for (int x = 0; x < found.width; ++x)
            picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return picture;
}

int checkEditor(Display* display, const std::string& wanted, double seconds, const char* png)
{
    Found found;
    if (!waitFor(display, wanted, seconds, found)) {
        std::printf("FAIL: no viewable window of class \"%s\" within %.0f s\n", wanted.c_str(), seconds);
        return 1;
    }
    lx4test::Picture picture;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        picture = pictureOf(display, found);
        if (lx4test::showsStatusLine(picture))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    if (png != nullptr && picture.width > 0)
        lx4host::writePng(picture, png);
    std::printf("PASS: the editor's window is %dx%d\n", found.width, found.height);
    const std::vector<std::string> faults = lx4test::editorDrawingFaults(picture);
    for (const std::string& fault : faults)
        std::printf("FAIL: the editor's drawing: %s\n", fault.c_str());
    if (faults.empty())
        std::printf("PASS: the editor shows its known drawing: background, title, status line, bar and label\n");
    return faults.empty() ? 0 : 1;
}

void movePointer(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

bool typeKey(Display* display, const std::string& chord)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t plus = chord.find('+', start);
        names.push_back(chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    std::vector<KeyCode> codes;
    for (std::string name : names) {
        if (name == "ctrl")
            name = "Control_L";
        else if (name == "shift")
            name = "Shift_L";
        const KeySym symbol = XStringToKeysym(name.c_str());
        const KeyCode code = symbol != NoSymbol ? XKeysymToKeycode(display, symbol) : 0;
        if (code == 0) {
            std::fprintf(stderr, "lx4-x11-probe: no key \"%s\"\n", name.c_str());
            return false;
        }
        codes.push_back(code);
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return true;
}

// A character as the key that types it, with Shift where the keyboard map
// puts it on the shifted level.
bool typeCharacter(Display* display, char c)
{
    static const struct {
        char c;
        const char* name;
    } named[] = {{'/', "slash"}, {'-', "minus"}, {'_', "underscore"}, {'.', "period"}, {' ', "space"}, {':', "colon"}};
    std::string name(1, c);
    for (const auto& n : named)
        if (n.c == c)
            name = n.name;
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode code = symbol != NoSymbol ? XKeysymToKeycode(display, symbol) : 0;
    if (code == 0) {
        std::fprintf(stderr, "lx4-x11-probe: cannot type '%c'\n", c);
        return false;
    }
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
    return typeKey(display, shifted ? std::string("shift+") + name : name);
}

int usage()
{
    std::fprintf(stderr, "usage: lx4-x11-probe DISPLAY wait|editor|press|point|screen|keys ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    Display* display = XOpenDisplay(argv[1]);
    if (display == nullptr) {
        std::fprintf(stderr, "lx4-x11-probe: cannot open the display %s\n", argv[1]);
        return 1;
    }
    const std::string command = argv[2];
    int status = 2;
    try {
        Found found;
        if (command == "wait" && argc == 5) {
            status = waitFor(display, argv[3], std::atof(argv[4]), found) ? 0 : 1;
            if (status == 0)
                std::printf("0x%lx %dx%d+%d+%d\n", found.window, found.width, found.height, found.x, found.y);
        } else if (command == "editor" && (argc == 5 || argc == 6)) {
            status = checkEditor(display, argv[3], std::atof(argv[4]), argc == 6 ? argv[5] : nullptr);
        } else if (command == "press" && argc == 6) {
            status = waitFor(display, argv[3], 5, found) ? 0 : 1;
            if (status == 0) {
                movePointer(display, found.x + std::atoi(argv[4]), found.y + std::atoi(argv[5]));
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                XSync(display, False);
            }
        } else if (command == "point" && argc == 4) {
            status = waitFor(display, argv[3], 5, found) ? 0 : 1;
            if (status == 0)
                movePointer(display, found.x + found.width / 2, found.y + found.height / 2);
        } else if (command == "screen" && argc == 4) {
            XWindowAttributes root{};
            XGetWindowAttributes(display, DefaultRootWindow(display), &root);
            found.window = DefaultRootWindow(display);
            found.width = root.width;
            found.height = root.height;
            lx4host::writePng(pictureOf(display, found), argv[3]);
            status = 0;
        } else if (command == "keys" && argc >= 4) {
            status = 0;
            for (int i = 3; i < argc && status == 0; ++i) {
                const std::string key = argv[i];
                if (key.rfind("text:", 0) == 0) {
                    for (char c : key.substr(5))
                        if (!typeCharacter(display, c))
                            status = 1;
                } else if (!typeKey(display, key)) {
                    status = 1;
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lx4-x11-probe: %s\n", e.what());
        status = 1;
    }
    XCloseDisplay(display);
    return status == 2 ? usage() : status;
}
