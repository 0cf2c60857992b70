/*
 * Converts between Windows colour values and QColor: system colours are looked up in the active
 * group of the application's palette, and other values use their low three bytes.
 */
#include "platform/gui/Colors.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace {

QPalette::ColorRole roleOf(TColor color)
{
    switch (color) {
    case clWindowFrame:
        return QPalette::WindowText;
    case clWindow:
        return QPalette::Base;
    case clHighlight:
        return QPalette::Highlight;
    case clBtnFace:
        return QPalette::Button;
    case clBtnShadow:
        return QPalette::Dark;
    case clBtnHighlight:
        return QPalette::Light;
    default:
        // Any other system index, unknown ones included, gets the window background colour.
        return QPalette::Window;
    }
}

} // namespace

QColor ToQColor(TColor color)
{
    if (color & clSystemColor)
        return QApplication::palette().color(QPalette::Active, roleOf(color));
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

TColor FromQColor(const QColor& color)
{
    return RGB(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
               static_cast<uint8_t>(color.blue()));
}

TColor ColorToRGB(TColor color)
{
    if (color & clSystemColor)
        return FromQColor(ToQColor(color));
    // Masking drops the top byte, so 0x01FF8040 becomes 0x00FF8040.
    return color & 0x00FFFFFF;
}
