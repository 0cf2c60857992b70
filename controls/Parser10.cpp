/*
 * Wraps a muparser instance behind a private implementation. It switches the parser's separators
 * to the locale's notation and turns muparser errors into EParserError.
 */
#include "controls/Parser10.h"

#include "platform/DateTime.h"

#include <muParser.h>

struct TParser::Impl {
    mu::Parser parser;
};

TParser::TParser() : FImpl(std::make_unique<Impl>()) {}

TParser::~TParser() = default;

void TParser::SetLocaleNotation()
{
    const TFormatSettings& fs = DefaultFormatSettings();
    FImpl->parser.SetDecSep(fs.DecimalSeparator);
    // With a decimal comma, the comma can no longer split arguments, so ';' takes over:
    // "max(1,5;2)" evaluates to 2.
    if (fs.DecimalSeparator == ',')
        FImpl->parser.SetArgSep(';');
}

std::string TParser::RemoveBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

double TParser::Value()
{
    try {
        FImpl->parser.SetExpr(Expression);
        return FImpl->parser.Eval();
    } catch (const mu::Parser::exception_type& e) {
        throw EParserError(e.GetMsg());
    }
}
