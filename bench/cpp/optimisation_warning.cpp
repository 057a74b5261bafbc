// Linked into every benchmark: a build without optimisation (Debug, or -O0 by hand) gives times that
// say nothing about the code, so each program says so on stderr before it measures anything.
#include <cstdio>

namespace {

#ifndef __OPTIMIZE__
[[maybe_unused]] const bool kWarned = [] {
  std::fputs(
      "warning: this benchmark was built without optimisation; its times mean little "
      "(configure with -DCMAKE_BUILD_TYPE=Release)\n",
      stderr);
  return true;
}();
#endif

}  // namespace
