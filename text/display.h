// Display files: text and ANSI screens written by the sysop, sent to the caller (and the local
// screen) through sendText, so they may carry macro codes.
#pragma once
#include <cstdint>
#include <functional>

#include "toolbox/pstring.h"

// The file shown for `name`: of the text directory, the program's directory, the name as given
// and `directory`, the last one that exists; empty when none does.
Str FindDisplayFile(const Str& name, const Str& directory);

// Both end a line at CR, CR LF or a lone LF (a file saved by a Linux editor) alike, and send each
// line end to the caller as CR LF.
// Sends a text file line by line, in pieces that never cut an "@X" colour code.
void ShowTextFile(const Str& name, const Str& directory);
// Sends an ANSI picture whose lines after the first begin at `column`.
void ShowAnsiFile(const Str& name, const Str& directory, int32_t column);

// The pieces the two routines send, in order, handed to `send` (ShowTextFile and ShowAnsiFile
// give sendText). Nothing is sent when the file cannot be opened.
using PieceSender = std::function<void(const Str&)>;
void SendTextFilePieces(const Str& path, const PieceSender& send);
void SendAnsiFilePieces(const Str& path, int32_t column, const PieceSender& send);
