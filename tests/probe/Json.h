#pragma once
// A small JSON writer for the probe's one-line output. Values are built as
// JSON text; objects keep their keys in the order they are added.

#include "platform/Text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace json {

// A JSON string when s is valid UTF-8, else {"hex": "C3A4..."} (upper-case hex).
inline std::string Str(const std::string& s)
{
    if (!IsValidUtf8(s)) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (unsigned char c : s) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return "{\"hex\": \"" + hex + "\"}";
    }
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// 17 significant digits, so the text reads back to the same double; null for
// values JSON cannot hold (NaN, infinities from damaged data).
inline std::string Num(double d)
{
    if (!std::isfinite(d))
        return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

inline std::string Int(int64_t v)
{
    return std::to_string(v);
}

inline std::string Bool(bool b)
{
    return b ? "true" : "false";
}

inline std::string Null()
{
    return "null";
}

inline std::string Array(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + values[i];
    return out + "]";
}

class Object {
public:
    Object& Add(const std::string& key, const std::string& value)
    {
        FBody += (FBody.empty() ? "" : ", ") + Str(key) + ": " + value;
        return *this;
    }
    std::string Text() const { return "{" + FBody + "}"; }

private:
    std::string FBody;
};

} // namespace json
