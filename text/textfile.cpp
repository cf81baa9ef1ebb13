/*
 * Reads DOS text files through a 4096-byte buffer. open starts afresh and marks a failed open as
 * drained. fill reloads the buffer and sets drained at the end of the file or on an error. peek,
 * which every other read goes through, reloads when the buffer is used up and reports Ctrl-Z as
 * the end. read stops before a line end without taking it, so a caller reads a line with read and
 * then moves past its end with skipLineEnd.
 */
#include "text/textfile.h"

namespace {
constexpr int kCtrlZ = 0x1A;
}

int OpenForReading(const Str& dosPath, platform::DosFile& file, int attempts, platform::Trust trust) {
  int error = platform::kDosOk;
  for (int attempt = 1;; ++attempt) {
    error = platform::dosOpen(dosPath.view(), platform::OpenMode::Read, file, trust);
    // "File not found" ends the loop at once. Other errors are retried straight away, with no
    // pause, until `attempts` tries are made; an `attempts` of 0 or less still makes one try.
    if (error == platform::kDosOk || error == platform::kDosFileNotFound || attempt >= attempts) break;
  }
  return error;
}

int TextFileReader::open(const Str& dosPath, int attempts, platform::Trust trust) {
  close();
  pos_ = len_ = 0;
  drained_ = false;
  const int error = OpenForReading(dosPath, file_, attempts, trust);
  if (error != platform::kDosOk) drained_ = true;
  return error;
}

void TextFileReader::close() {
  if (file_.isOpen()) platform::dosClose(file_);
}

void TextFileReader::fill() {
  pos_ = len_ = 0;
  if (drained_ || !file_.isOpen()) {
    drained_ = true;
    return;
  }
  size_t got = 0;
  int error = platform::dosRead(file_, buffer_, kBufferSize, &got);
  if (error == platform::kDosOk) {
    len_ = got;
  } else if (error == platform::kDosReadPastEnd) {
    len_ = got;
    drained_ = true;
  } else {
    if (readErrorPlace_) platform::runtimeError(error, readErrorPlace_);
    drained_ = true;
  }
}

int TextFileReader::peek() {
  if (pos_ == len_) fill();
  if (pos_ == len_) return -1;
  int c = buffer_[pos_];
  // Ctrl-Z is never taken from the buffer, so every later peek, eof and eoln reports the end
  // again.
  return c == kCtrlZ ? -1 : c;
}

bool TextFileReader::eof() { return peek() < 0; }

bool TextFileReader::eoln() {
  int c = peek();
  return c < 0 || c == '\r' || (c == '\n' && lineEnds_ == LineEnds::CrOrLf);
}

Str TextFileReader::read(int max) {
  Str piece;
  while (piece.length() < max && piece.length() < Str::kMax && !eoln()) {
    // eoln has just peeked, so buffer_[pos_] is a loaded byte that is neither Ctrl-Z nor a line
    // end.
    piece += static_cast<char>(buffer_[pos_]);
    ++pos_;
  }
  return piece;
}

void TextFileReader::skipLineEnd() {
  int c = peek();
  if (c == '\r') {
    ++pos_;
    if (peek() == '\n') ++pos_;
  } else if (c == '\n') {
    ++pos_;
  }
}
