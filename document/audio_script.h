#pragma once

#include <string>
#include <string_view>

// The soundtrack's side on the document floor: its "AudioSetup" line (ZPAudio::Write and
// ZPAudio::Read are defined beside the command-script reader and writer they use) and the
// link to an operator through its route, which the soundtrack reaches through
// SetAudioLinkMakerZP.

// The sound file `file` moved into `folder`: its leaf name (after the last '/' or '\') joined
// to the folder. Empty when `file` has no leaf name.
std::string RelocatedAudioPathZP(std::string_view folder, std::string_view file);

// The sound file the "AudioSetup" line of the workspace file at `workspace` names (a relative
// name taken from the workspace's folder, as a load takes it); empty when the file has no
// such line, names no file or cannot be read.
std::string WorkspaceSoundFileZP(const char* workspace);
