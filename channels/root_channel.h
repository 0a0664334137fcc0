#pragma once

#include <cstdint>
#include <string_view>

class ChannelHeader;

// Resolves a path of a script or an expression from `start`, below `root`. Each leading '/' or
// '\' moves one level up (staying at a node without a parent) and ':' moves to `root`; an empty
// rest answers the node reached. The rest is split at '/' and '\' into components, each matched
// against the children of the folder reached, in child order:
// - '~' (or the byte 1) and decimal digits that fit 32 bits select the child with that non-zero
//   unique id; any other text after it (or the id 0) is matched as a name;
// - a renamable child without a unique name also answers to "name[id]" by its id;
// - otherwise the child's name must equal the component exactly.
// Null for a null start, an empty component, a component below a channel that is not a folder
// and a component nothing matches.
ChannelHeader* FindRootPathChannel(ChannelHeader* root, ChannelHeader* start,
                                   std::string_view path);
