#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZPMultiSource;

// The host's command line and its open-document requests: a workspace to open and footage to
// import once the application runs.
//
//   -s <workspace>          opens the workspace
//   -t, -T                  end the name before them
//   -CPUFlagsAreOverriden   ignored
//   anything else           a file name: a workspace opens, other files wait as footage
//
// A workspace opened from the command line makes the later names of the same run (until the
// deferred start-up work has run) be ignored; a workspace drops the footage queued before it.
// Each name sends notification 0x40000 and sets the start-up countdown to 2. Main thread only.

// The text form of an open-document request. Tokens are split at blanks outside double
// quotes, the quotes staying in the token; tokens that follow a file name are joined to it
// with one blank until an option, and the joined name loses its quotes. 1 when something was
// opened or queued.
int32_t ParseCommandLineZP(const char* text);
// The program's arguments, each one whole name: never joined, quotes kept as part of it.
int32_t ParseCommandLineZP(const std::vector<std::string>& arguments);

// The tokens of the text form.
std::vector<std::string> TokenizeCommandLineZP(const char* text);
// A token with its double quotes resolved (removed).
std::string GetStringWithQuotes(const std::string& token);

// Set while a workspace opened from the command line holds back further names.
bool GetCommandLineWorkspaceFlagZP();
void SetCommandLineWorkspaceFlagZP(bool set);
// The footage waiting to be imported, null when none; TakeWaitingFootageZP hands it over.
ZPMultiSource* GetWaitingFootageZP();
std::unique_ptr<ZPMultiSource> TakeWaitingFootageZP();
