/*
 * Reads and writes counted strings inside a raw record, clamping each length to the field's
 * capacity and to the record's end.
 */
#include "session/records.h"

namespace records {

Str getText(const uint8_t* r, size_t recordSize, size_t off, int capacity) {
  if (off >= recordSize) return Str();
  // Bytes left after the length byte; a length byte of 200 in a 35-character field yields only 35
  // characters.
  size_t room = recordSize - off - 1;
  size_t n = r[off];
  if (n > static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity);
  if (n > room) n = room;
  return Str(reinterpret_cast<const char*>(r + off + 1), n);
}

void setText(uint8_t* r, size_t recordSize, size_t off, int capacity, const Str& s) {
  if (off >= recordSize) return;
  size_t room = recordSize - off - 1;
  size_t n = static_cast<size_t>(s.length());
  if (n > static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity);
  if (n > room) n = room;
  // The stored length byte matches the bytes copied, so a later getText returns exactly the
  // clamped text.
  r[off] = static_cast<uint8_t>(n);
  std::memcpy(r + off + 1, s.data(), n);
}

}  // namespace records
