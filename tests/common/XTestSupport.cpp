#include "tests/common/XTestSupport.h"

#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// X11's event-type macros would hide QEvent's names.
#undef KeyPress
#undef KeyRelease
#undef ButtonPress
#undef ButtonRelease

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace xtest {

namespace {

pid_t g_server = 0;
pid_t g_wm = 0;
Display* g_dpy = nullptr;
QElapsedTimer g_lastClick;
QPoint g_lastClickPos;

// openbox without key and mouse bindings: it grabs nothing, so every event
// goes straight to the program, and new windows get the focus.
const char* const kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

// Counts the key and button releases that reach the application.
class DeliveryCounter : public QObject {
public:
    int releases = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if ((e->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(e)->isAutoRepeat()) ||
            e->type() == QEvent::MouseButtonRelease)
            ++releases;
        return false;
    }
};

DeliveryCounter* counter()
{
    static DeliveryCounter* c = nullptr;
    if (!c) {
        c = new DeliveryCounter;
        QCoreApplication::instance()->installEventFilter(c);
    }
    return c;
}

// Waits until the application has received `count` more releases than
// `before` (a grab elsewhere may swallow one: then after a time-out).
void waitForReleases(int before, int count)
{
    QElapsedTimer t;
    t.start();
    while (counter()->releases < before + count && t.elapsed() < 3000) {
        if (g_dpy)
            XSync(g_dpy, False);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (counter()->releases < before + count)
        std::fprintf(stderr, "xtest: %d of %d releases reached the program\n", counter()->releases - before, count);
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "xtest: %s\n", what.c_str());
    std::fflush(stderr);
    StopServer();
    std::_Exit(2);
}

// Starts a helper program that dies with this process (also when it crashes).
pid_t spawnChild(const std::vector<std::string>& args, int keepFd = -1)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                ::close(fd);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void stopChild(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (i == 199) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    pid = 0;
}

// The display number that Xvfb writes to the -displayfd pipe.
std::string readDisplay(int fd)
{
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            fail("Xvfb did not report its display in time");
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            fail("Xvfb ended before it reported a display (is the xvfb package installed?)");
        text.append(buf, static_cast<size_t>(n));
    }
    return ":" + text.substr(0, text.find('\n'));
}

Display* dpy()
{
    if (!g_dpy) {
        g_dpy = XOpenDisplay(nullptr);
        if (!g_dpy)
            fail("cannot open the X display");
    }
    return g_dpy;
}

void waitForWindowManager()
{
    Display* d = dpy();
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int r = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                                         &format, &count, &after, &data);
        if (data)
            XFree(data);
        if (r == Success && type != None && count == 1)
            return;
        int status = 0;
        if (::waitpid(g_wm, &status, WNOHANG) == g_wm) {
            g_wm = 0;
            fail("openbox ended at start (is the openbox package installed?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fail("the window manager did not start in time");
}

struct KeyPos {
    KeyCode code = 0;
    int level = 0;
};

bool findKey(KeySym sym, KeyPos& out)
{
    Display* d = dpy();
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    for (int level = 0; level < 4; ++level)
        for (int code = minCode; code <= maxCode; ++code)
            if (XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), state.group, level) == sym) {
                out.code = static_cast<KeyCode>(code);
                out.level = level;
                return true;
            }
    return false;
}

KeyCode codeOf(KeySym sym)
{
    KeyPos pos;
    if (!findKey(sym, pos))
        fail("no key gives keysym " + std::to_string(sym));
    return pos.code;
}

std::vector<KeyCode> modifierKeys(Qt::KeyboardModifiers mods, int level)
{
    std::vector<KeyCode> keys;
    if (mods & Qt::ControlModifier)
        keys.push_back(codeOf(XK_Control_L));
    if (mods & Qt::AltModifier)
        keys.push_back(codeOf(XK_Alt_L));
    if (mods & Qt::MetaModifier)
        keys.push_back(codeOf(XK_Super_L));
    if ((mods & Qt::ShiftModifier) || (level & 1))
        keys.push_back(codeOf(XK_Shift_L));
    if (level & 2)
        keys.push_back(codeOf(XK_ISO_Level3_Shift));
    return keys;
}

void pressWith(KeyCode code, Qt::KeyboardModifiers mods, int level)
{
    Display* d = dpy();
    const auto held = modifierKeys(mods, level);
    const int before = counter()->releases;
    for (KeyCode m : held)
        XTestFakeKeyEvent(d, m, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
    waitForReleases(before, 1 + static_cast<int>(held.size()));
}

KeySym keysymOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u == '\n')
        return XK_Return;
    if (u == '\t')
        return XK_Tab;
    if (u == ' ')
        return XK_space;
    if (u < 0x100)
        return u; // Latin-1 keysyms are the code points
    if (u == 0x20AC)
        return XK_EuroSign;
    return 0x01000000 | u;
}

QPoint globalPoint(QWidget* w, QPoint pos)
{
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    return w->mapToGlobal(pos);
}

void pointerTo(QWidget* w, QPoint pos)
{
    const QPoint g = globalPoint(w, pos);
    XTestFakeMotionEvent(dpy(), -1, g.x(), g.y(), CurrentTime);
    XSync(dpy(), False);
}

unsigned buttonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return 3;
    case Qt::MiddleButton: return 2;
    default: return 1;
    }
}

} // namespace

void StartServer()
{
    if (const char* given = std::getenv("LUMTREK_TEST_DISPLAY"); given && *given) {
        ::setenv("DISPLAY", given, 1);
    } else {
        int fds[2];
        if (::pipe(fds) != 0)
            fail("pipe failed");
        g_server = spawnChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-extension", "GLX",
                               "-nolisten", "tcp", "-noreset"},
                              fds[1]);
        ::close(fds[1]);
        const std::string display = readDisplay(fds[0]);
        ::close(fds[0]);
        ::setenv("DISPLAY", display.c_str(), 1);
        const std::string config = testsupport::ProcessFolder() + "openbox-rc.xml";
        testsupport::WriteFileText(config, kOpenboxConfig);
        g_wm = spawnChild({"openbox", "--sm-disable", "--config-file", config});
        waitForWindowManager();
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy(), &event, &error, &major, &minor))
        fail("the X server has no XTEST extension");
}

void StopServer()
{
    if (g_dpy) {
        XCloseDisplay(g_dpy);
        g_dpy = nullptr;
    }
    stopChild(g_wm);
    stopChild(g_server);
}

bool Active() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void Settle(int ms)
{
    if (g_dpy)
        XSync(g_dpy, False);
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(ms);
}

void SetLayout(const char* layout)
{
    std::vector<char*> argv{const_cast<char*>("setxkbmap"), const_cast<char*>("-layout"), const_cast<char*>(layout),
                            nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "setxkbmap", nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot run setxkbmap (is x11-xkb-utils installed?)");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(std::string("setxkbmap -layout ") + layout + " failed");
    // A fresh connection reads the new key map.
    if (g_dpy) {
        XCloseDisplay(g_dpy);
        g_dpy = nullptr;
    }
    dpy();
    Settle(100);
}

void Tap(const char* keysym, Qt::KeyboardModifiers mods)
{
    const KeySym sym = XStringToKeysym(keysym);
    if (sym == NoSymbol)
        fail(std::string("unknown keysym ") + keysym);
    KeyPos pos;
    if (!findKey(sym, pos))
        fail(std::string("no key gives ") + keysym + " in this layout");
    pressWith(pos.code, mods, pos.level);
    Settle();
}

void TapKeycode(unsigned keycode, Qt::KeyboardModifiers mods)
{
    pressWith(static_cast<KeyCode>(keycode), mods, 0);
    Settle();
}

void Type(const QString& text)
{
    for (QChar c : text) {
        KeyPos pos;
        if (!findKey(keysymOf(c), pos))
            fail("no key types U+" + std::to_string(c.unicode()) + " in this layout");
        pressWith(pos.code, Qt::NoModifier, pos.level);
        Settle(5);
    }
    Settle();
}

void Click(QWidget* w, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    // Two clicks at one place within the double-click time make a double click.
    const QPoint g = globalPoint(w, pos);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (g_lastClick.isValid() && (g - g_lastClickPos).manhattanLength() <= 10 && g_lastClick.elapsed() <= interval)
        QTest::qWait(interval + 20 - static_cast<int>(g_lastClick.elapsed()));
    pointerTo(w, pos);
    Settle(10);
    const auto held = modifierKeys(mods, 0);
    const int before = counter()->releases;
    for (KeyCode m : held)
        XTestFakeKeyEvent(dpy(), m, True, CurrentTime);
    XTestFakeButtonEvent(dpy(), buttonOf(button), True, CurrentTime);
    XTestFakeButtonEvent(dpy(), buttonOf(button), False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(dpy(), *it, False, CurrentTime);
    waitForReleases(before, 1 + static_cast<int>(held.size()));
    g_lastClick.start();
    g_lastClickPos = g;
    Settle();
}

void DoubleClick(QWidget* w, QPoint pos)
{
    pointerTo(w, pos);
    Settle(10);
    const int before = counter()->releases;
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
    }
    waitForReleases(before, 2);
    g_lastClick.invalidate();
    Settle();
}

bool ShowActive(QWidget* w)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w, 5000))
        return false;
    w->raise();
    w->activateWindow();
    bool active = QTest::qWaitForWindowActive(w, 3000);
    if (!active) {
        // Ask the window manager as a pager would, which it always honours.
        Display* d = dpy();
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = static_cast<Window>(w->window()->winId());
        ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(d, False);
        active = QTest::qWaitForWindowActive(w, 10000);
    }
    Settle();
    return active;
}

} // namespace xtest
