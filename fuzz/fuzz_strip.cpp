// The strip helpers and their relatives against the stepwise rules they
// were written from; any difference is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/escape_codes.h"
#include "document/substring_search.h"
#include "fuzz/fuzz_support.h"
#include "support/naive_reference.h"

using namespace kesh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  // The stepwise rules are slow on a long input: each is read once.
  const std::string naiveAnsi = naive::naiveStripAnsi(s);
  const std::string naiveRma = naive::naiveStripRma(s);
  fuzz::check(stripAnsi(s) == naiveAnsi, "StripAnsi");
  fuzz::check(stripRma(s) == naiveRma, "StripRma");
  fuzz::check(stripCodes(s) == naive::naiveStripCodes(s), "StripCodes");
  std::string appended = "x";
  const std::size_t removed = stripAnsiTo(s, appended);
  fuzz::check(appended == "x" + naiveAnsi, "StripAnsiTo text");
  fuzz::check(removed == s.size() + 1 - appended.size(), "StripAnsiTo count");
  appended = "y";
  stripRmaTo(s, appended);
  fuzz::check(appended == "y" + naiveRma, "StripRmaTo text");
  fuzz::check(ansiRemovedBytes(s) == s.size() - naiveAnsi.size(), "AnsiRemovedBytes");
  fuzz::check(rmaDelay(s) == naive::naiveRmaDelay(s), "RmaDelay");
  fuzz::check(parseInteger(s) == naive::naiveParseInteger(s), "ParseInteger");
  // The first bytes as a pattern searched for in the rest.
  const std::size_t cut = size == 0 ? 0 : data[0] % 8;
  if (cut < size) {
    const std::string_view pattern = s.substr(1, cut);
    const std::string_view source = s.substr(1 + cut > size ? size : 1 + cut);
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      fuzz::check(findFrom(source, pattern, start) ==
                      naive::naiveFindFrom(source, pattern, start),
                  "FindFrom");
      fuzz::check(findFromNoCase(source, pattern, start) ==
                      naive::naiveFindFromNoCase(source, pattern, start),
                  "FindFromNoCase");
    }
  }
  return 0;
}
