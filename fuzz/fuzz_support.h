// Shared by the fuzz targets: a failed invariant aborts, so libFuzzer keeps the
// input as a crash, and a small reader over the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

namespace fuzz {

// Reads the input front to back; past the end every read yields zeros or "".
struct Reader {
  std::string_view rest;

  Reader(const std::uint8_t* data, std::size_t size) : rest(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest.empty(); }

  std::uint8_t byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }

  std::uint16_t u16() {
    const unsigned high = byte();  // two statements: the order of the reads matters
    const unsigned low = byte();
    return static_cast<std::uint16_t>(high << 8 | low);
  }

  // the bytes up to the next separator (dropped), or everything left
  std::string_view until(char separator) {
    const std::size_t at = rest.find(separator);
    const std::string_view piece = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    return piece;
  }

  std::string_view take(std::size_t n) {
    const std::string_view piece = rest.substr(0, n);
    rest.remove_prefix(piece.size());
    return piece;
  }
};

}  // namespace fuzz
