// The replies of SIZE and MDTM: a file's exact size in the transfer type
// in use, and its modification time to the second in UTC.  Pure: a reply
// line in, the value out.
#pragma once
#include <cstdint>
#include <ctime>

// "213 <digits>": true with *size.
bool parse_size_reply(const char* line, uint64_t* size);

// "213 YYYYMMDDHHMMSS" (a fraction of a second after a '.' is allowed and
// dropped): true with *when, seconds since 1970 UTC.  Digits that are no
// date and time are refused.
bool parse_mdtm_reply(const char* line, time_t* when);

// A reply that says the server has no such command at all (500, 502), as
// against a refusal for this one file (550): the command is not asked
// again on the connection.
bool reply_unknown_command(const char* line);
