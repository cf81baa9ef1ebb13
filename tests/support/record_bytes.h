// Records compared byte by byte, with a failure that names the offsets that differ instead of
// printing thousands of bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace record_bytes {

template <typename Record>
std::string bytesOf(const Record& r) {
  return std::string(reinterpret_cast<const char*>(r.raw), Record::kSize);
}

inline ::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::ostringstream s;
  if (got.size() != want.size()) s << "size " << got.size() << ", expected " << want.size() << "; ";
  int shown = 0;
  for (size_t i = 0; i < got.size() && i < want.size() && shown < 12; ++i) {
    if (got[i] == want[i]) continue;
    s << "offset " << i << ": " << int(uint8_t(got[i])) << ", expected " << int(uint8_t(want[i])) << "; ";
    ++shown;
  }
  return ::testing::AssertionFailure() << s.str();
}

}  // namespace record_bytes
