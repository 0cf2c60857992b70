#pragma once
// The expression parser of the number edit: arithmetic on numbers written
// in the locale's notation (decimal comma, ';' between function arguments),
// evaluated by muparser.

#include "platform/Exceptions.h"

#include <memory>
#include <string>

LUMTREK_DECLARE_EXCEPTION(EParserError, Exception)

class TParser {
public:
    TParser();
    ~TParser();
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;

    // Numbers as the locale writes them instead of with a fixed point.
    void SetLocaleNotation();
    // The text without its blanks.
    static std::string RemoveBlanks(const std::string& text);

    std::string Expression;
    // The value of Expression; EParserError for one that cannot be read.
    double Value();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
