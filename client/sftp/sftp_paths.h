// Where the SFTP back end finds the user's things: the home folder (HOME,
// else the password database), ~/.ssh and the files in it, the system's
// known hosts file (which tests may move), and the local user's name.
#pragma once
#include <cstddef>
#include <vector>

// home + "/" + rel into out; false when there is no home or it does not fit.
bool sftp_home_path(const char* rel, char* out, std::size_t size);
// The system-wide known hosts file (/etc/ssh/ssh_known_hosts; tests set
// their own, nullptr sets the default again).
const char* sftp_system_known_hosts();
void set_sftp_system_known_hosts(const char* path);
// The local user's name ("" when none is known).
void sftp_local_user(char* out, std::size_t size);
// Reads a whole file (at most limit bytes) into out; false when it cannot
// be read (a missing file among those cases).
bool sftp_read_file(const char* path, std::vector<char>* out, std::size_t limit);
