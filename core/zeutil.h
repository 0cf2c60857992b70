#pragma once
// Small text helpers shared by the core's sources; "characters" are code
// points of the UTF-8 text.

#include "platform/Text.h"

#include <string>

namespace zeutil {

// Puts pad in front until the text has at least width characters.
inline std::string PadLeft(const std::string& text, int width, char pad)
{
    const int missing = width - Utf8Length(text);
    return missing > 0 ? std::string(static_cast<size_t>(missing), pad) + text : text;
}

// The text without its first character.
inline std::string DropFirstChar(const std::string& text)
{
    return Utf8Copy(text, 2, static_cast<int>(text.size()));
}

} // namespace zeutil
