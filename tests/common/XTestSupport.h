#pragma once
// Tests under a real X server.
//
// A test binary made with `lumtrek_add_test(<name> XSERVER ...)` runs every
// test process under a private Xvfb (display picked with -displayfd, so
// parallel runs never meet) with the openbox window manager and Qt's xcb
// platform: focus, activation, popups and deferred deletes behave as on a
// desktop. `LUMTREK_TEST_DISPLAY=:N` runs them on an existing display
// instead (to watch them). A private session bus with the accessibility bus
// launcher runs beside the private server, so Qt's AT-SPI bridge is on and
// QAccessible::isActive() holds, as under a screen reader (on an existing
// display only when its desktop has one running).
// `LUMTREK_XTEST_TRACE=<file>` adds to the file how
// long the server, the window manager and each window's activation took.
//
// The helpers below send real input through the XTest extension, so the
// events go through the server, the keyboard layout and Qt's xcb layer as a
// user's would:
//
//     xtest::SetLayout("de");                       // German keyboard
//     xtest::Click(edit);                           // focus it with the mouse
//     xtest::Type(QStringLiteral("Müller 14:30")); // Shift/AltGr as the layout needs
//     xtest::Tap("plus", Qt::ControlModifier | Qt::ShiftModifier);
//     xtest::Tap("Down");                           // keysym names as in X
//
// Every helper waits until the program has received the key or button
// releases it sent and Qt has handled the events (and the deferred deletes
// they caused) before it returns. openbox runs without key and mouse
// bindings, so it grabs nothing and delays nothing. Two clicks at one place
// are kept apart by more than the double-click time; DoubleClick makes one.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>

#include <gtest/gtest.h>

#include <string>

class QWidget;

namespace xtest {

// Starts Xvfb and openbox for this process (or takes LUMTREK_TEST_DISPLAY),
// sets DISPLAY and QT_QPA_PLATFORM=xcb. Call before the QApplication exists.
// Returns once openbox runs: it has mapped and focused a window of ours and
// let go of it again. Aborts with a message when that does not come.
void StartServer();
// Ends what StartServer started.
void StopServer();

// True when the application runs on X (xcb platform).
bool Active();

// Waits until Qt's accessibility bridge is on (QAccessible::isActive()).
::testing::AssertionResult AccessibilityOn();

// Sets the keyboard layout of the server ("de", "us", ...) and waits until
// Qt has taken the new key map.
void SetLayout(const char* layout);

// Presses and releases the key that gives the X keysym (XStringToKeysym
// names: "a", "plus", "Down", "F2", "Escape"), with the modifiers held.
void Tap(const char* keysym, Qt::KeyboardModifiers mods = Qt::NoModifier);
// The same for a physical key given by its X key code (as `xev` shows it).
void TapKeycode(unsigned keycode, Qt::KeyboardModifiers mods = Qt::NoModifier);
// Types text with the current layout, adding Shift or AltGr where a
// character needs them.
void Type(const QString& text);

// Moves the pointer to pos in w (its centre by default) and clicks.
// Modifier keys (Ctrl, Shift) are held during the click.
void Click(QWidget* w, QPoint pos = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
void DoubleClick(QWidget* w, QPoint pos = QPoint(-1, -1));

// Flushes what was sent and lets Qt handle everything that came of it.
void Settle(int ms = 30);

// Wakes the window manager, which may sleep over a request it has read
// (a move or a new frame): a test that waits for the manager to act on its
// window calls this while it waits.
void WakeManager();

// Shows w's window, lets the window manager activate it and waits until the
// server shows it, it has the keyboard focus and Qt has taken the activation.
// A failure says what the server, the manager and Qt saw.
::testing::AssertionResult ShowActive(QWidget* w);

// Where the server shows the top-level window of w: its client area in root
// coordinates and the window manager's frame around it (the outermost
// window below the root; the client area itself while it has none), with the
// frame extents the manager has set. This is what the user sees; Qt's own
// QWidget::frameGeometry() can stay at margins it read while the manager was
// still building the frame.
struct Placement {
    QRect Client;
    QRect Frame;
    QMargins Extents; // _NET_FRAME_EXTENTS
    bool Framed = false; // in a frame of the manager, with its extents set
};
Placement PlacementOf(QWidget* w);
std::string Describe(const Placement& p);

// Waits until the window manager has framed w's window, the frame and the
// client area have stayed put for a few rounds, the frame is the client area
// plus the extents, and Qt's geometry() is the client area the server shows.
// The manager is woken while it has not.
::testing::AssertionResult SettlePlacement(QWidget* w);

// Moves w's frame to framePos (its outer top-left corner) as a user dragging
// the title bar would: the window manager moves it, asked as a pager asks.
void MoveFrame(QWidget* w, QPoint framePos);

} // namespace xtest
