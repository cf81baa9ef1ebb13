// The sysop's hotkey actions, each run inside whatever screen waits for a key and leaving it as
// it found it.
#pragma once

void showStatusPage(int code);  // F1..F10
void moreMinutes(int code);     // PgUp
void fewerMinutes(int code);    // PgDn
void runFunctionKey(int code);  // Alt-F1..Alt-F10
void programRunner(int code);   // Alt-W
void editUser(int code);        // Alt-E
void sendFiles(int code);       // Alt-R
void receiveFiles(int code);    // Alt-U, the uploader
void newSecurity(int code);     // Alt-S
void lineNoise(int code);       // Alt-G
void forcedHangUp(int code);    // Alt-H
void dosShell(int code);        // Alt-J
void lockOut(int code);         // Alt-L
void chatWithCaller(int code);  // Alt-Z
void externalChat(int code);    // Alt-C
