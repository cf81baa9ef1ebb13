// USERON.BBS: one 214-byte record per node, kept by the host; record k (from 1) is node k.
#pragma once
#include "session/records.h"

struct OnlineRecord {
  static constexpr size_t kSize = 214;
  uint8_t raw[kSize] = {};

  ZYN_TEXT_FIELD(userName, setUserName, 0, 35)
  ZYN_TEXT_FIELD(handle, setHandle, 36, 35)
  ZYN_U8_FIELD(line, setLine, 72)
  ZYN_U16_FIELD(baud, setBaud, 73)
  ZYN_TEXT_FIELD(city, setCity, 75, 25)
  ZYN_U8_FIELD(status, setStatus, 101)
  ZYN_U8_FIELD(attribute, setAttribute, 102)
  ZYN_U16_FIELD(calls, setCalls, 212)
};
