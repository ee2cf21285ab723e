// Keyboard input as KeyCodes: a character code 1-255, or 256 + scan code for
// keys that deliver no character (function keys, cursor keys, Alt+key).
// Terminal byte sequences are decoded by the table in keydecode.cpp.
//
// Tests script the keyboard: kbd_script_keys queues KeyCodes that GetKey and
// PeekKey return before anything else; with script mode on and the queue
// empty, GetKey ends the process with status 99 and a message on stderr
// ("key script exhausted") instead of blocking, so a test can never hang.
#pragma once
#include <initializer_list>

using KeyCode = int;

// Waits for a key.  Flushes the screen first (vio_flush).
KeyCode GetKey();
// Waits for a key as GetKey does, but for at most timeout_ms: 0 when none
// came in that time (with script mode on, an empty script waits the time
// out instead of ending the process).
KeyCode GetKeyWithin(int timeout_ms);
// Returns a waiting key and consumes it, or 0 at once when none is waiting.
KeyCode PeekKey();
// Takes the first waiting key equal to code out of the input and says
// whether there was one; every other key typed stays queued, in order, for
// GetKey and PeekKey.  Never blocks.
bool kbd_take_key(KeyCode code);
// Binary input: raw terminal mode (control keys arrive as keys).
void kbd_set_binary();

void kbd_script_mode(bool on);
void kbd_script_keys(std::initializer_list<int> keys);
void kbd_script_key(int key);
// Queues the bytes of a text as keys (CP850 bytes as their codes).
void kbd_script_text(const char* cp850_text);
int kbd_script_pending();
