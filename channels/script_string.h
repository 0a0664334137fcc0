#pragma once

#include <string>
#include <string_view>

// `text` as a single-quoted JavaScript string literal (quotes included) that the script engine
// reads back as exactly `text`: quotes, backslashes and control characters are escaped, every
// other byte (UTF-8 included) is kept. Channel paths go into expressions this way, since names
// may hold any of these characters.
//
// The literal holds no raw double quote: an expression's text is rewritten before it runs so
// that a backslash inside a double-quoted string stands for itself (ZPExpression::
// RewriteForEngine), which would change the escapes of a double-quoted literal and leaves no
// way to write a backslash before its closing quote.
std::string QuoteJavaScriptString(std::string_view text);
