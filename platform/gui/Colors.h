#pragma once
// Windows colour values (0x00BBGGRR) and the system colours the controls use,
// mapped to Qt colours. A value with the top bit set names a system colour by
// its index in the low byte; those are taken from the application's palette.

#include <cstdint>

class QColor;

using TColor = uint32_t;

inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clWindowFrame = 0x80000006;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clBtnHighlight = 0x80000014;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clWhite = 0xFFFFFF;

// Red, green and blue of a colour value.
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

// A system colour resolved to its plain value (0x00BBGGRR); other values unchanged.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
