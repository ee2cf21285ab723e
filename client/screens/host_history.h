// The hosts logged in to in this run, newest last, for the host prompts of
// the login commands: the prompt starts with the last one, and Up and Down
// step through the others.
#pragma once
#include <cstddef>

enum { HOST_HISTORY_MAX = 16 };

// Adds the session's host (with its port when that is not the default) as
// the newest; an equal older one moves up instead of staying twice.
void remember_session_host();
// The count of hosts held, and host i (0 the oldest).
int host_history_count();
const char* host_history_at(int i);
// Asks for a host argument into answer (size bytes, at least as wide as an
// entry field): the last host proposed, Up an older one, Down a newer one.
// FIELD_ESC or FIELD_ENTER.
int ask_host_argument(const char* prompt, char* answer, std::size_t size);
