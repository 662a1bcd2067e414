// Every fuzz target runs under a UTF-8 locale, as the editor does: widths
// of wide characters come from the C library under LC_CTYPE.
#include <clocale>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FUZZ_CHECK(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
  return 0;
}
