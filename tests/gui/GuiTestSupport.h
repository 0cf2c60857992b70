#pragma once
// Support for the GUI test binaries: a main that lists the tests without a
// display and otherwise runs them offscreen (or, in a binary built with
// XSERVER, under a private X server) under a QApplication, and helpers that
// drive widgets with key and focus events.

#include "platform/gui/Deferred.h"
#include "tests/common/TestSupport.h"
#ifdef LUMTREK_TEST_XSERVER
#include "tests/common/XTestSupport.h"
#endif

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace guitest {

// The whole main of a GUI test binary; setUp runs once the application
// exists, tearDown after the tests and the deferred frees.
inline int RunGuiTests(int argc, char** argv, const std::function<void()>& setUp = {},
                       const std::function<void()>& tearDown = {})
{
    // Before gtest takes its flags out of argv.
    const bool listing = testsupport::OnlyListing(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();
#ifdef LUMTREK_TEST_XSERVER
    xtest::StartServer();
#endif
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::ProcessFolder();
    int result = 0;
    {
        QApplication app(argc, argv);
        if (setUp)
            setUp();
        result = RUN_ALL_TESTS();
        FlushDeferredCalls();
        if (tearDown)
            tearDown();
    }
#ifdef LUMTREK_TEST_XSERVER
    xtest::StopServer();
#endif
    return result;
}

inline Qt::Key KeyOf(QChar c)
{
    const QChar u = c.toUpper();
    if (u >= QLatin1Char('A') && u <= QLatin1Char('Z'))
        return static_cast<Qt::Key>(Qt::Key_A + (u.unicode() - 'A'));
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return static_cast<Qt::Key>(Qt::Key_0 + (c.unicode() - '0'));
    if (c == QLatin1Char(' '))
        return Qt::Key_Space;
    return Qt::Key_unknown;
}

// The widget that has the keyboard focus now (the window itself when none).
inline QWidget* FocusTarget(QWidget* fallback)
{
    QWidget* w = QApplication::focusWidget();
    return w ? w : fallback;
}

// One key press and release per character, carrying the character as text
// (QTest::keyClicks refuses characters outside ASCII), sent to the focus widget.
inline void TypeText(QWidget* fallback, const QString& text)
{
    for (QChar c : text) {
        QWidget* target = FocusTarget(fallback);
        const Qt::Key key = KeyOf(c);
        const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, QString(c));
        QApplication::sendEvent(FocusTarget(fallback), &release);
    }
}

// A key press and release at the focus widget.
inline void Key(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(FocusTarget(fallback), key, mods);
}

inline void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    (void)QTest::qWaitForWindowActive(&w);
}

} // namespace guitest
