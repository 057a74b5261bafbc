/*
 * Runs a domain through ICU's UTS #46 ToASCII and writes the result straight onto the end of the
 * caller's string. One ICU object is made on first use and shared by every call. A call grows
 * `out` once more if ICU reports the buffer too small.
 */
#include "url/domain_to_ascii.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <limits>

#include "core/internal_stop.h"

namespace lumivore::url {

namespace {

// Findings that come from checks the URL Standard turns off (CheckHyphens, VerifyDnsLength).
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status) || p == nullptr) internal_stop("ICU UTS #46 processing is unavailable");
    return p;
  }();
  return idna;
}

}  // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
  // The cap keeps length + 64, and the sizes ICU reports back, well inside int32_t; a longer
  // domain is refused without calling ICU.
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) return false;
  const std::size_t mark = out.size();
  const auto length = static_cast<int32_t>(domain.size());
  // This is a first guess. On U_BUFFER_OVERFLOW_ERROR, ICU returns the length it needs, and the
  // second attempt uses exactly that.
  int32_t capacity = length + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(mark + static_cast<std::size_t>(capacity));
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t written =
        uidna_nameToASCII_UTF8(uts46(), domain.data(), length, out.data() + mark, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      capacity = written;
      continue;
    }
    // The domain is refused on a hard failure, on an overflow in the second attempt, or on any
    // finding outside the ignored hyphen and length checks.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) break;
    out.resize(mark + static_cast<std::size_t>(written));
    return true;
  }
  out.resize(mark);
  return false;
}

}  // namespace lumivore::url
