// The client's start-up, key routing and settings loading: the top of the
// program, which nothing below it calls.
#pragma once
#include <cstddef>

void usage();
void startup(int argc, char** argv);
void dispatch_key(int key);

// Program path as the settings loader uses it (/proc/self/exe).
int LoadSettings(const char* program_path);
int RunCompiler(const char* settings_path, const char* compiled_path);
// The path of the qarv.ini the settings came from, as messages show it
// (CP850, control bytes as "?").
void settings_text_shown(char* out, std::size_t size);
