// Memory that runs out, for the tests of a way out: on a thread inside a
// FailingAllocations, the first allocation of `from` bytes or more fails,
// and every allocation after it, whatever its size. Replaces the global
// operator new and delete: include it in one test source of a binary only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace test_support {

inline thread_local std::size_t fail_from = 0;  // 0: allocations never fail
inline thread_local bool exhausted = false;

struct FailingAllocations {
  explicit FailingAllocations(std::size_t from) {
    fail_from = from;
    exhausted = false;
  }
  ~FailingAllocations() { fail_from = 0; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace test_support

// malloc and free in pairs, which the compiler cannot tell from operator new
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  using test_support::exhausted;
  using test_support::fail_from;
  if (fail_from != 0 && (exhausted || size >= fail_from)) {
    exhausted = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
