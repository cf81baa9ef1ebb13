// Text files read as DOS programs read them: Ctrl-Z ends the file, and a CR ends a line, an LF
// right after it belonging to that line end. Files written on other systems end lines with a
// lone LF; display files and the files other nodes write count that as a line end too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "toolbox/pstring.h"

// Opens for reading; an open that fails with an error other than "file not found" is retried at
// once, `attempts` attempts in all (one at least). Returns the DOS error, 0 when open.
int OpenForReading(const Str& dosPath, platform::DosFile& file, int attempts,
                   platform::Trust trust = platform::Trust::Own);

class TextFileReader {
 public:
  enum class LineEnds { CrOnly, CrOrLf };

  // A read error after the open ends the process through the run-time error path at
  // `readErrorPlace`; without a place it counts as the end of the file.
  explicit TextFileReader(LineEnds lineEnds = LineEnds::CrOnly, const char* readErrorPlace = nullptr)
      : lineEnds_(lineEnds), readErrorPlace_(readErrorPlace) {}
  ~TextFileReader() { close(); }
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // Opens as OpenForReading does.
  int open(const Str& dosPath, int attempts = 1, platform::Trust trust = platform::Trust::Own);
  void close();
  bool isOpen() const { return file_.isOpen(); }

  bool eof();   // no more characters, or the next one is Ctrl-Z
  bool eoln();  // at a line end or at the end of the file
  // Up to `max` characters of the current line (stops before its line end).
  Str read(int max);
  // Passes over the line end the reader stands at: CR (and an LF right after it), or LF.
  void skipLineEnd();

 private:
  int peek();  // next byte, or -1 at the end of the file
  void fill();

  static constexpr size_t kBufferSize = 4096;
  LineEnds lineEnds_;
  const char* readErrorPlace_;
  platform::DosFile file_;
  uint8_t buffer_[kBufferSize] = {};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool drained_ = false;  // the file has given all it has
};
