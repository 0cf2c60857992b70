#pragma once
// Virtual-key numbers and the shift state as the key-down events of the
// controls deliver them, derived from Qt's key events.

#include <cstdint>

class QKeyEvent;
class QMouseEvent;

using Word = uint16_t;

inline constexpr Word VK_BACK = 0x08;
inline constexpr Word VK_TAB = 0x09;
inline constexpr Word VK_RETURN = 0x0D;
inline constexpr Word VK_SHIFT = 0x10;
inline constexpr Word VK_CONTROL = 0x11;
inline constexpr Word VK_MENU = 0x12;
inline constexpr Word VK_ESCAPE = 0x1B;
inline constexpr Word VK_SPACE = 0x20;
inline constexpr Word VK_PRIOR = 0x21;
inline constexpr Word VK_NEXT = 0x22;
inline constexpr Word VK_END = 0x23;
inline constexpr Word VK_HOME = 0x24;
inline constexpr Word VK_LEFT = 0x25;
inline constexpr Word VK_UP = 0x26;
inline constexpr Word VK_RIGHT = 0x27;
inline constexpr Word VK_DOWN = 0x28;
inline constexpr Word VK_INSERT = 0x2D;
inline constexpr Word VK_DELETE = 0x2E;
inline constexpr Word VK_NUMPAD0 = 0x60; // to VK_NUMPAD9 = 0x69
inline constexpr Word VK_MULTIPLY = 0x6A;
inline constexpr Word VK_ADD = 0x6B;
inline constexpr Word VK_SUBTRACT = 0x6D;
inline constexpr Word VK_DECIMAL = 0x6E;
inline constexpr Word VK_DIVIDE = 0x6F;
inline constexpr Word VK_F1 = 0x70; // to VK_F24 = 0x87
inline constexpr Word VK_OEM_PLUS = 0xBB;
inline constexpr Word VK_OEM_COMMA = 0xBC;
inline constexpr Word VK_OEM_MINUS = 0xBD;
inline constexpr Word VK_OEM_PERIOD = 0xBE;

// Modifier keys and mouse buttons held, one bit each.
enum TShiftStateBit : uint8_t {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
};
using TShiftState = uint8_t;

// Letters give their upper-case code, digits '0'..'9', keypad keys the
// VK_NUMPAD/operator codes; 0 for a key without a virtual-key number.
// On X the code follows the physical key as on Windows: a key of the main
// keyboard gives the code of the symbol it carries without modifiers in the
// current layout, so Shift and AltGr do not change it (Shift+"+" on a German
// keyboard is VK_OEM_PLUS, like "+" and the US "=" key).
Word VirtualKeyOf(const QKeyEvent& event);
// The event's modifiers plus the mouse buttons held at this moment.
TShiftState ShiftStateOf(const QKeyEvent& event);
// The modifiers of the keyboard and the mouse buttons held right now.
TShiftState CurrentShiftState();

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
bool MouseButtonOf(const QMouseEvent& event, TMouseButton& button);
TShiftState ShiftStateOf(const QMouseEvent& event);
