// A run of bytes that every match of a regular expression holds, so that a
// search can pass by the lines that cannot show it without matching them.
#pragma once

#include <string>
#include <string_view>

namespace kesh {

// The longest run of literal characters at the expression's top level that
// no quantifier touches, read cautiously: anything this reader does not
// fully understand (a top-level '|', an inline option, a verb, an escape
// with arguments) ends a run or gives no run at all, never a wrong one.
// Only printable ASCII is taken (and in a single-byte code page with case
// kept, the high bytes too), so that a caseless comparison need fold only
// the Latin letters; in UTF-8 ignoring case, 'k' and 's' are left out for
// their Kelvin-sign and long-s forms. Empty when there is no such run.
// expression must be one that compiles.
std::string requiredLiteral(std::string_view expression, bool ignoreCase, bool utf8);

}  // namespace kesh
