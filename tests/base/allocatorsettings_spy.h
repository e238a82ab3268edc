// The C library's allocator settings (mallopt) hold for the whole process and
// cannot be read back, so a leftover setting shows only as a call.  A suite
// that includes this header, from exactly one of its files, counts every call;
// each still reaches the allocator behind it.
#pragma once

#include <dlfcn.h>

#include <atomic>

namespace qvtest {
inline std::atomic<int> allocatorSettingCalls{0};
} // namespace qvtest

extern "C" int mallopt(int AParam, int AValue) noexcept {
  qvtest::allocatorSettingCalls.fetch_add(1);
  using TSetting = int (*)(int, int);
  static const auto next = reinterpret_cast<TSetting>(dlsym(RTLD_NEXT, "mallopt"));
  return next ? next(AParam, AValue) : 0;
}
