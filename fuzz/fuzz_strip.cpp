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
  fuzz::Check(StripAnsi(s) == naive::NaiveStripAnsi(s), "StripAnsi");
  fuzz::Check(StripRma(s) == naive::NaiveStripRma(s), "StripRma");
  fuzz::Check(StripCodes(s) == naive::NaiveStripCodes(s), "StripCodes");
  std::string appended = "x";
  const std::size_t removed = StripAnsiTo(s, appended);
  fuzz::Check(appended == "x" + naive::NaiveStripAnsi(s), "StripAnsiTo text");
  fuzz::Check(removed == s.size() + 1 - appended.size(), "StripAnsiTo count");
  appended = "y";
  StripRmaTo(s, appended);
  fuzz::Check(appended == "y" + naive::NaiveStripRma(s), "StripRmaTo text");
  fuzz::Check(AnsiRemovedBytes(s) == s.size() - naive::NaiveStripAnsi(s).size(),
              "AnsiRemovedBytes");
  fuzz::Check(RmaDelay(s) == naive::NaiveRmaDelay(s), "RmaDelay");
  fuzz::Check(ParseInteger(s) == naive::NaiveParseInteger(s), "ParseInteger");
  // The first bytes as a pattern searched for in the rest.
  const std::size_t cut = size == 0 ? 0 : data[0] % 8;
  if (cut < size) {
    const std::string_view pattern = s.substr(1, cut);
    const std::string_view source = s.substr(1 + cut > size ? size : 1 + cut);
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      fuzz::Check(FindFrom(source, pattern, start) ==
                      naive::NaiveFindFrom(source, pattern, start),
                  "FindFrom");
      fuzz::Check(FindFromNoCase(source, pattern, start) ==
                      naive::NaiveFindFromNoCase(source, pattern, start),
                  "FindFromNoCase");
    }
  }
  return 0;
}
