// The sysop's hotkey actions, each run inside whatever screen waits for a key and leaving it as
// it found it.
#pragma once

void showStatusPage(int code);  // F1..F10
void moreMinutes(int code);     // PgUp
void fewerMinutes(int code);    // PgDn
