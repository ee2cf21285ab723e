// The client's start-up, key routing and settings loading: the top of the
// program, which nothing below it calls.
#pragma once

void usage();
void startup(int argc, char** argv);
void dispatch_key(int key);

// Program path as the settings loader uses it (/proc/self/exe).
int LoadSettings(const char* program_path);
int RunCompiler(const char* settings_path, const char* compiled_path);
