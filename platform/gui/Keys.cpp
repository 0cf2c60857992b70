#include "platform/gui/Keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// X keysyms used below.
constexpr uint32_t XK_plus = 0x2b, XK_comma = 0x2c, XK_minus = 0x2d, XK_period = 0x2e, XK_0 = 0x30, XK_9 = 0x39,
                   XK_equal = 0x3d, XK_A = 0x41, XK_Z = 0x5a, XK_a = 0x61, XK_z = 0x7a;

// The symbol that the key of an X key event carries without modifiers in
// the current layout group; 0 off X or for an event that no key made.
uint32_t baseKeysym(const QKeyEvent& event)
{
    const quint32 code = event.nativeScanCode();
    if (code < 8 || code > 255)
        return 0;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return 0;
    // One look-up per event, however many controls see it.
    static quint32 lastCode = 0;
    static quint64 lastTime = 0;
    static uint32_t lastSym = 0;
    if (code == lastCode && event.timestamp() == lastTime && lastTime != 0)
        return lastSym;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(code), 1), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    // The core map holds two levels of the first and the second group first.
    const quint32 group = (event.nativeModifiers() >> 13) & 3;
    const int index = group < 2 && static_cast<int>(2 * group) < perCode ? static_cast<int>(2 * group) : 0;
    uint32_t sym = perCode > index ? syms[index] : 0;
    if (sym == 0 && perCode > 0)
        sym = syms[0];
    std::free(reply);
    lastCode = code;
    lastTime = event.timestamp();
    lastSym = sym;
    return sym;
}

// The virtual key that Windows gives a key of the main keyboard: taken from
// the key's own symbol, whatever Shift or AltGr make of it, so that "+" and
// Shift+"+" (which types "*" on a German keyboard) give the same code, and
// so does the US key that carries "=" and "+". The number row gives its
// digits in every layout. 0 when the key is none of these.
Word physicalKeyOf(const QKeyEvent& event)
{
    const uint32_t sym = baseKeysym(event);
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<Word>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<Word>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<Word>('0' + (sym - XK_0));
    switch (sym) {
    case XK_plus:
    case XK_equal:
        return VK_OEM_PLUS;
    case XK_minus:
        return VK_OEM_MINUS;
    case XK_comma:
        return VK_OEM_COMMA;
    case XK_period:
        return VK_OEM_PERIOD;
    default:
        break;
    }
    // The evdev codes of the number row, 1 to 9 and 0 (AZERTY keeps symbols there).
    const quint32 code = event.nativeScanCode();
    if (sym != 0 && code >= 10 && code <= 19)
        return static_cast<Word>(code == 19 ? '0' : '1' + (code - 10));
    return 0;
}

TShiftState fromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

} // namespace

Word VirtualKeyOf(const QKeyEvent& event)
{
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return static_cast<Word>(VK_NUMPAD0 + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk:
            return VK_MULTIPLY;
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        case Qt::Key_Slash:
            return VK_DIVIDE;
        case Qt::Key_Comma:
        case Qt::Key_Period:
            return VK_DECIMAL;
        default:
            break;
        }
    }
    if (const Word physical = physicalKeyOf(event))
        return physical;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<Word>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<Word>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<Word>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Plus:
        return VK_OEM_PLUS;
    case Qt::Key_Comma:
        return VK_OEM_COMMA;
    case Qt::Key_Minus:
        return VK_OEM_MINUS;
    case Qt::Key_Period:
        return VK_OEM_PERIOD;
    default:
        return 0;
    }
}

TShiftState ShiftStateOf(const QKeyEvent& event)
{
    return fromQt(event.modifiers(), QGuiApplication::mouseButtons());
}

TShiftState CurrentShiftState()
{
    return fromQt(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons());
}

bool MouseButtonOf(const QMouseEvent& event, TMouseButton& button)
{
    switch (event.button()) {
    case Qt::LeftButton:
        button = TMouseButton::mbLeft;
        return true;
    case Qt::RightButton:
        button = TMouseButton::mbRight;
        return true;
    case Qt::MiddleButton:
        button = TMouseButton::mbMiddle;
        return true;
    default:
        return false;
    }
}

TShiftState ShiftStateOf(const QMouseEvent& event)
{
    return fromQt(event.modifiers(), event.buttons());
}
