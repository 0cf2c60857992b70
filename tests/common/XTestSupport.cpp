#include "tests/common/XTestSupport.h"

#include "tests/common/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
pid_t g_bus = 0;
pid_t g_a11yBus = 0;
Display* g_dpy = nullptr;
QElapsedTimer g_lastClick;
QPoint g_lastClickPos;

using Clock = std::chrono::steady_clock;

// The last bound of every wait for the server, the window manager or the program: what
// they are waited for comes far earlier, even on a loaded two-core machine.
constexpr auto kBound = std::chrono::seconds(30);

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

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// With LUMTREK_XTEST_TRACE=<file>, how long the waits took is added to the file.
void trace(const std::string& what, Clock::time_point start)
{
    static const char* file = std::getenv("LUMTREK_XTEST_TRACE");
    if (!file || !*file)
        return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%d %s.%s: %s %.3f s\n", static_cast<int>(::getpid()), test ? test->test_suite_name() : "-",
                     test ? test->name() : "-", what.c_str(), secondsSince(start));
        std::fclose(f);
    }
}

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
// `before` (a grab elsewhere may swallow one: then after a time-out); `what`
// names the input for the message.
void waitForReleases(int before, int count, const std::string& what)
{
    const auto start = Clock::now();
    while (counter()->releases < before + count && Clock::now() - start < kBound) {
        if (g_dpy)
            XSync(g_dpy, False);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (counter()->releases < before + count) {
        QWidget* popup = QApplication::activePopupWidget();
        const std::string text = std::to_string(counter()->releases - before) + " of " + std::to_string(count) +
                                 " releases of " + what + " reached the program" +
                                 (popup ? std::string(" (popup ") + popup->metaObject()->className() + " open)" : "");
        std::fprintf(stderr, "xtest: %s\n", text.c_str());
        trace(text, start);
    }
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "xtest: %s\n", what.c_str());
    std::fflush(stderr);
    StopServer();
    std::_Exit(2);
}

// Starts a helper program that dies with this process (also when it crashes),
// with `env` ("NAME=value") added to the environment.
pid_t spawnChild(const std::vector<std::string>& args, int keepFd = -1, const std::vector<std::string>& env = {})
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Built before the fork: the child only calls what is safe after one.
    std::vector<std::string> envText = env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e, eq ? static_cast<size_t>(eq - *e) : std::strlen(*e));
        bool replaced = false;
        for (const auto& v : env)
            replaced = replaced || v.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            envText.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& v : envText)
        envp.push_back(v.data());
    envp.push_back(nullptr);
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
        ::execvpe(argv[0], argv.data(), envp.data());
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

// The first line that a helper writes to a pipe (what names: the helper, for the errors).
std::string readLine(int fd, const std::string& what)
{
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            fail(what + " did not report in time");
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            fail(what + " ended before it reported (is its package installed?)");
        text.append(buf, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

// The display number that Xvfb writes to the -displayfd pipe.
std::string readDisplay(int fd) { return ":" + readLine(fd, "Xvfb"); }

// X errors on the helpers' own connection (a window that has gone) are
// answered by the calls' results, not fatal.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

Display* dpy()
{
    if (!g_dpy) {
        g_dpy = XOpenDisplay(nullptr);
        if (!g_dpy)
            fail("cannot open the X display");
        XSetErrorHandler(ignoreXError);
    }
    return g_dpy;
}

std::string hexId(unsigned long id)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", id);
    return buf;
}

// The first value of a 32-bit property (a window or an atom); 0 when unset.
unsigned long property32(Window w, const char* name, bool* present = nullptr)
{
    Display* d = dpy();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    bool has = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        type != None && format == 32 && count >= 1) {
        value = reinterpret_cast<unsigned long*>(data)[0];
        has = true;
    }
    if (data)
        XFree(data);
    if (present)
        *present = has;
    return value;
}

// True when the 32-bit list property `list` of w (atoms, windows) holds value.
bool listHas(Window w, const char* list, unsigned long value)
{
    Display* d = dpy();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, list, False), 0, 4096, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        type != None && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            found = found || reinterpret_cast<unsigned long*>(data)[i] == value;
    if (data)
        XFree(data);
    return found;
}

// "unmapped", "unviewable" (mapped below an unmapped window), "viewable",
// or "gone".
const char* mapState(Window w)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy(), w, &a))
        return "gone";
    switch (a.map_state) {
    case IsViewable: return "viewable";
    case IsUnviewable: return "unviewable";
    default: return "unmapped";
    }
}

bool viewable(Window w) { return std::strcmp(mapState(w), "viewable") == 0; }

Window inputFocus()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy(), &focus, &revert);
    return focus;
}

// True when w or a window inside it has the keyboard focus of the server.
bool hasInputFocus(Window w)
{
    Display* d = dpy();
    Window at = inputFocus();
    const Window root = DefaultRootWindow(d);
    while (at != None && at != PointerRoot && at != root) {
        if (at == w)
            return true;
        Window r = None, parent = None;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, at, &r, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        at = parent;
    }
    return false;
}

bool managerRunning()
{
    int status = 0;
    return g_wm > 0 && ::waitpid(g_wm, &status, WNOHANG) == 0;
}

// The end of openbox's log (its warnings), for failure messages.
std::string managerLog()
{
    std::string text;
    try {
        text = testsupport::ReadFileText(testsupport::ProcessFolder() + "xdg-cache/openbox/openbox.log");
    } catch (...) {
        return {};
    }
    if (text.size() > 600)
        text = "..." + text.substr(text.size() - 600);
    return text;
}

void checkManagerRunning()
{
    if (managerRunning())
        return;
    g_wm = 0;
    fail("openbox ended at start (is the openbox package installed?) " + managerLog());
}

// Changes a property of the root window, which the window manager hears.
// openbox may have read a request from the connection into its queue while
// it did something else and then sleep until more comes in: a window
// mapped while it starts stays unmapped until then. The change is that more.
void wakeManager()
{
    Display* d = dpy();
    static unsigned char count = 0;
    ++count;
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_LUMTREK_XTEST_WAKE", False), XA_CARDINAL, 8,
                    PropModeReplace, &count, 1);
    XFlush(d);
}

// The manager owns the screen: it holds the WM_S0 selection, has put up its
// check window (which names itself) and handles activation requests.
bool managerOwnsScreen(std::string& seen)
{
    Display* d = dpy();
    const Window root = DefaultRootWindow(d);
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(d));
    const Window owner = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
    bool present = false;
    const Window check = property32(root, "_NET_SUPPORTING_WM_CHECK", &present);
    const bool named = present && property32(check, "_NET_SUPPORTING_WM_CHECK") == check;
    const bool activates = listHas(root, "_NET_SUPPORTED", XInternAtom(d, "_NET_ACTIVE_WINDOW", False));
    seen = selection + " owner " + hexId(owner) + ", check window " + (present ? hexId(check) : "none") +
           (named ? "" : " (not naming itself)") + ", _NET_ACTIVE_WINDOW " + (activates ? "supported" : "not supported");
    return owner != None && named && activates;
}

void waitForWindowManager(Clock::time_point start)
{
    const auto until = Clock::now() + kBound;
    std::string seen;
    while (!managerOwnsScreen(seen)) {
        checkManagerRunning();
        if (Clock::now() >= until)
            fail("the window manager did not take the screen in 30 s: " + seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    trace("window manager owns the screen", start);

    // Owning the screen, openbox may still be starting: it does not focus the
    // windows it takes while starting, and a map request that comes in then
    // may wait in its queue until the next event wakes it. A window of our
    // own that it maps and focuses shows that it runs and focuses new
    // windows; once it has let go of that window again, nothing is focused
    // and the tests' first window takes the focus.
    Display* d = dpy();
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attrs{};
    const Window probe =
        XCreateWindow(d, root, 0, 0, 40, 40, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &attrs);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, probe, &hints);
    XStoreName(d, probe, "xtest probe");
    XMapWindow(d, probe);
    XSync(d, False);
    auto focused = [&] {
        return viewable(probe) && inputFocus() == probe && property32(root, "_NET_ACTIVE_WINDOW") == probe;
    };
    auto nextWake = Clock::now();
    while (!focused()) {
        checkManagerRunning();
        if (Clock::now() >= nextWake) {
            wakeManager();
            nextWake = Clock::now() + std::chrono::milliseconds(200);
        }
        if (Clock::now() >= until)
            fail(std::string("the window manager did not map and focus a new window in 30 s: ") + mapState(probe) +
                 ", input focus " + hexId(inputFocus()) + ", _NET_ACTIVE_WINDOW " +
                 hexId(property32(root, "_NET_ACTIVE_WINDOW")) + ", expected " + hexId(probe) + " " + managerLog());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    trace("window manager focused a new window", start);
    XDestroyWindow(d, probe);
    XSync(d, False);
    // openbox leaves _NET_ACTIVE_WINDOW at a window that went while nothing
    // else could take the focus, but takes it off its list of windows.
    while (listHas(root, "_NET_CLIENT_LIST", probe)) {
        checkManagerRunning();
        if (Clock::now() >= nextWake) {
            wakeManager();
            nextWake = Clock::now() + std::chrono::milliseconds(200);
        }
        if (Clock::now() >= until)
            fail("the window manager kept a destroyed window on its list for 30 s " + managerLog());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    trace("window manager ready", start);
}

// Lets Qt handle what came in and waits a moment for more.
void pump() { QTest::qWait(10); }

// Asks the window manager to activate w as a pager would, which it always
// honours (an application's own request it may refuse).
void askManagerToActivate(Window w)
{
    Display* d = dpy();
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
}

// What the server, the window manager and Qt say about the window `top`.
std::string describeActivation(QWidget* top, Window id)
{
    Display* d = dpy();
    XSync(d, False);
    const Window root = DefaultRootWindow(d);
    Window r = None, parent = None;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, id, &r, &parent, &children, &n) && children)
        XFree(children);
    bool managed = false;
    property32(id, "WM_STATE", &managed);
    QWindow* handle = top->windowHandle();
    QWindow* qtFocus = QGuiApplication::focusWindow();
    QWidget* qtActive = QApplication::activeWindow();
    std::string text = "expected window " + hexId(id) + ": " + mapState(id) +
                       (parent != root && parent != None ? " in frame " + hexId(parent) : std::string(" (no frame)")) +
                       (managed ? ", managed" : ", not managed (no WM_STATE)") + "; X input focus " +
                       hexId(inputFocus()) + ", _NET_ACTIVE_WINDOW " +
                       hexId(property32(root, "_NET_ACTIVE_WINDOW")) + "; Qt: " +
                       (handle && handle->isExposed() ? "exposed" : "not exposed") + ", " +
                       (handle && handle->isActive() ? "active" : "not active") + ", focus window " +
                       (qtFocus ? hexId(qtFocus->winId()) : "none") + ", active widget " +
                       (qtActive ? qtActive->metaObject()->className() : "none") + "; window manager " +
                       (g_wm <= 0 ? "not ours" : managerRunning() ? "running" : "ended");
    const std::string log = managerLog();
    if (!log.empty())
        text += "; openbox log: " + log;
    return text;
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
    waitForReleases(before, 1 + static_cast<int>(held.size()), "key code " + std::to_string(code));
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

// A private session bus with the desktop's accessibility bus launcher on it,
// and Qt told to use it whether or not a screen reader asks: Qt's AT-SPI
// bridge switches accessibility on, as under a screen reader.
void startAccessibilityBus()
{
    const auto start = Clock::now();
    int fds[2];
    if (::pipe(fds) != 0)
        fail("pipe failed");
    g_bus = spawnChild({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:tmpdir=/tmp",
                        "--print-address=" + std::to_string(fds[1])},
                       fds[1]);
    ::close(fds[1]);
    const std::string address = readLine(fds[0], "dbus-daemon");
    ::close(fds[0]);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    g_a11yBus = spawnChild({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    trace("session bus " + address + " started", start);
}

} // namespace

void StartServer()
{
    if (const char* given = std::getenv("LUMTREK_TEST_DISPLAY"); given && *given) {
        ::setenv("DISPLAY", given, 1);
    } else {
        const auto start = Clock::now();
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
        trace("server " + display + " started", start);
        const std::string config = testsupport::ProcessFolder() + "openbox-rc.xml";
        testsupport::WriteFileText(config, kOpenboxConfig);
        // Its own cache and config folders: parallel managers share no log.
        const std::string folder = testsupport::ProcessFolder();
        g_wm = spawnChild({"openbox", "--sm-disable", "--config-file", config}, -1,
                          {"XDG_CACHE_HOME=" + folder + "xdg-cache", "XDG_CONFIG_HOME=" + folder + "xdg-config"});
        waitForWindowManager(start);
        startAccessibilityBus();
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
    stopChild(g_a11yBus);
    stopChild(g_bus);
    stopChild(g_server);
}

bool Active() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

::testing::AssertionResult AccessibilityOn()
{
    // The bridge is made at the first question and connects on a later turn of the event loop.
    QElapsedTimer timer;
    timer.start();
    while (!QAccessible::isActive() && timer.elapsed() < 10000)
        pump();
    if (QAccessible::isActive())
        return ::testing::AssertionSuccess();
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return ::testing::AssertionFailure() << "Qt's accessibility bridge is off (session bus " << (bus ? bus : "none") << ")";
}

void WakeManager()
{
    if (g_wm > 0)
        wakeManager();
}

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
    waitForReleases(before, 1 + static_cast<int>(held.size()),
                    "button " + std::to_string(buttonOf(button)) + " on " + w->metaObject()->className());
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
    waitForReleases(before, 2, std::string("a double click on ") + w->metaObject()->className());
    g_lastClick.invalidate();
    Settle();
}

::testing::AssertionResult ShowActive(QWidget* w)
{
    QWidget* top = w->window();
    top->show();
    const Window id = static_cast<Window>(top->winId());
    QWindow* handle = top->windowHandle();
    const auto start = Clock::now();
    const auto until = start + kBound;
    auto seconds = [&] {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f s", secondsSince(start));
        return std::string(buf);
    };

    // The window manager maps the window when it handles the map request;
    // then the server shows it and Qt gets the expose. Should the manager
    // sleep over the request, a change it hears wakes it.
    auto nextWake = Clock::now() + std::chrono::milliseconds(200);
    int wakes = 0;
    auto wakeAtTimes = [&] {
        if (g_wm > 0 && Clock::now() >= nextWake) {
            wakeManager();
            ++wakes;
            nextWake = Clock::now() + std::chrono::milliseconds(200);
        }
    };
    while (!(viewable(id) && handle->isExposed())) {
        if (Clock::now() >= until)
            return ::testing::AssertionFailure() << "the window was not shown after " << seconds() << ": "
                                                 << describeActivation(top, id);
        wakeAtTimes();
        pump();
    }
    trace("window shown after " + std::to_string(wakes) + " wakes", start);

    // The manager focuses a new window itself; Qt asks it as well. Should
    // neither come through, ask as a pager would, again every two seconds.
    top->raise();
    top->activateWindow();
    auto active = [&] { return handle->isActive() && QApplication::activeWindow() == top && hasInputFocus(id); };
    auto nextAsk = Clock::now() + std::chrono::seconds(2);
    int asked = 0;
    while (!active()) {
        if (Clock::now() >= until)
            return ::testing::AssertionFailure() << "the window did not become active after " << seconds() << " ("
                                                 << asked << " requests as a pager): " << describeActivation(top, id);
        if (Clock::now() >= nextAsk) {
            askManagerToActivate(id);
            ++asked;
            nextAsk = Clock::now() + std::chrono::seconds(2);
        }
        wakeAtTimes();
        pump();
    }
    trace("window active after " + std::to_string(wakes) + " wakes and " + std::to_string(asked) +
              " requests as a pager",
          start);
    Settle();
    if (!active())
        return ::testing::AssertionFailure() << "the window lost the activation at once: "
                                             << describeActivation(top, id);
    return ::testing::AssertionSuccess();
}

Placement PlacementOf(QWidget* w)
{
    Display* d = dpy();
    XSync(d, False);
    Placement p;
    const Window client = static_cast<Window>(w->window()->winId());
    const Window root = DefaultRootWindow(d);
    Window child = None, r = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, client, &r, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(d, client, root, 0, 0, &x, &y, &child))
        return p;
    p.Client = QRect(x, y, static_cast<int>(width), static_cast<int>(height));
    p.Frame = p.Client;
    // The outermost window below the root that holds the client.
    Window top = client;
    for (;;) {
        Window parent = None;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, top, &r, &parent, &children, &n))
            return p;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            break;
        top = parent;
    }
    if (top != client && XGetGeometry(d, top, &r, &x, &y, &width, &height, &border, &depth))
        p.Frame = QRect(x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border));
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool extents = false;
    if (XGetWindowProperty(d, client, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        const auto* v = reinterpret_cast<unsigned long*>(data);
        // left, right, top, bottom
        p.Extents = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                             static_cast<int>(v[3]));
        extents = true;
    }
    if (data)
        XFree(data);
    p.Framed = top != client && extents;
    return p;
}

std::string Describe(const Placement& p)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "client %d,%d %dx%d, frame %d,%d %dx%d, extents %d %d %d %d (l t r b)%s",
                  p.Client.x(), p.Client.y(), p.Client.width(), p.Client.height(), p.Frame.x(), p.Frame.y(),
                  p.Frame.width(), p.Frame.height(), p.Extents.left(), p.Extents.top(), p.Extents.right(),
                  p.Extents.bottom(), p.Framed ? "" : ", not framed");
    return buf;
}

::testing::AssertionResult SettlePlacement(QWidget* w)
{
    QWidget* top = w->window();
    const auto until = Clock::now() + kBound;
    Placement last;
    int same = 0;
    while (same < 4) {
        if (Clock::now() >= until) {
            const QRect g = top->geometry();
            char qt[80];
            std::snprintf(qt, sizeof qt, "%d,%d %dx%d", g.x(), g.y(), g.width(), g.height());
            return ::testing::AssertionFailure() << "the window manager's frame did not settle in 30 s: "
                                                 << Describe(PlacementOf(top)) << "; Qt's client area " << qt;
        }
        WakeManager();
        Settle(50);
        const Placement p = PlacementOf(top);
        const bool whole = p.Framed && p.Frame == p.Client.marginsAdded(p.Extents) && top->geometry() == p.Client;
        same = whole && p.Frame == last.Frame && p.Client == last.Client ? same + 1 : 0;
        last = p;
    }
    return ::testing::AssertionSuccess();
}

void MoveFrame(QWidget* w, QPoint framePos)
{
    Display* d = dpy();
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(w->window()->winId());
    ev.xclient.message_type = XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False);
    ev.xclient.format = 32;
    // North-west gravity (the frame's corner), x and y given, from a pager.
    ev.xclient.data.l[0] = NorthWestGravity | (1 << 8) | (1 << 9) | (2 << 12);
    ev.xclient.data.l[1] = framePos.x();
    ev.xclient.data.l[2] = framePos.y();
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
}

} // namespace xtest
