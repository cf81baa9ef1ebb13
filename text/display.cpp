/*
 * Finds a display file and sends it to a PieceSender in pieces. FindDisplayFile tries four
 * candidate paths in turn and keeps the last one that exists. The Show routines look up that path
 * and hand sendText to the matching Send routine. Each Send routine reads every line in fixed-size
 * pieces and sends a line break between lines.
 */
#include "text/display.h"

#include "platform/files.h"
#include "session/session.h"
#include "text/textfile.h"
#include "toolbox/toolbox.h"

namespace {

constexpr int kTextPiece = 170;
constexpr int kAnsiPiece = 150;

// Joining a directory that already ends in a backslash with "\\" leaves a doubled backslash, which
// this turns back into a single one.
Str collapseBackslashes(const Str& path) { return ReplaceCode(path, "\\\\", "\\"); }

bool candidateExists(const Str& path) { return platform::fileExists(path.view()); }

}  // namespace

Str FindDisplayFile(const Str& name, const Str& directory) {
  Str chosen;
  auto consider = [&](const Str& candidate) {
    if (candidateExists(candidate)) chosen = candidate;
  };
  if (host.hostFilesLoaded && host.config) consider(collapseBackslashes(host.config->textPath() + "\\" + name));
  consider(collapseBackslashes(ProgramDirectory + "\\" + name));
  consider(name);
  consider(collapseBackslashes(directory + "\\" + name));
  return chosen;
}

void SendTextFilePieces(const Str& path, const PieceSender& send) {
  TextFileReader file(TextFileReader::LineEnds::CrOrLf, "ShowTextFile");
  if (file.open(path) != platform::kDosOk) return;
  while (!file.eof()) {
    while (!file.eoln()) {
      Str piece = file.read(kTextPiece);
      // An "@" among the last three characters may begin a colour code: read the rest of it.
      const int n = piece.length();
      int more = 0;
      // With a 170-character piece, an "@" at position 170 reads three more characters, so "@X0E"
      // arrives whole; at 169 it reads two more, at 168 one.
      if (piece.at(n) == '@') more = 3;
      else if (n >= 2 && piece.at(n - 1) == '@') more = 2;
      else if (n >= 3 && piece.at(n - 2) == '@') more = 1;
      if (more > 0) piece += file.read(more);
      send(piece);
    }
    // A CR LF goes out only for a line end actually present in the file, so a last line without
    // one is sent without it.
    if (!file.eof()) {
      file.skipLineEnd();
      send("\r\n");
    }
  }
}

void SendAnsiFilePieces(const Str& path, int32_t column, const PieceSender& send) {
  TextFileReader file(TextFileReader::LineEnds::CrOrLf, "ShowAnsiFile");
  if (file.open(path) != platform::kDosOk) return;
  // Each later line starts at the picture's column; a picture drawn for column 1 must not
  // jump back to the left edge with its own cursor-back sequences.
  const Str lineBreak = column > 1 ? Str("\r\n\x1b[") + NumberToText(column - 1) + "C" : Str("\r\n");
  while (!file.eof()) {
    while (!file.eoln()) {
      Str piece = file.read(kAnsiPiece);
      piece = ReplaceCode(piece, "\x1b[255D", "");
      send(ExpandCursorForward(piece));
    }
    if (!file.eof()) {
      file.skipLineEnd();
      send(lineBreak);
    }
  }
}

void ShowTextFile(const Str& name, const Str& directory) {
  const Str path = FindDisplayFile(name, directory);
  if (!path.empty()) SendTextFilePieces(path, sendText);
}

void ShowAnsiFile(const Str& name, const Str& directory, int32_t column) {
  const Str path = FindDisplayFile(name, directory);
  if (!path.empty()) SendAnsiFilePieces(path, column, sendText);
}
