// Local paths as the user types them.
#pragma once
#include <cstddef>

// The folder a typed path names: "~" alone or before a "/" is the home
// folder ($HOME, else the user's entry in the password file).  False when
// the result does not fit in out.
bool expand_home(const char* typed, char* out, std::size_t size);
