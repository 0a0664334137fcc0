#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ChannelHeader;
class KWCString;

// Channel paths: an optional prefix of ':' (start at the root) and '/' (one level up), then
// components separated by '/'. A component is a name ('\' escapes '"', '/' and '\' in folder
// names), a renamable channel's name with its unique id as "name[id]", or '~' and a unique id.
// Paths come from workspace, undo and clipboard scripts and from expressions: any text is
// resolved without reading past its end.

// The path that leads from `from` to `to` (absolute, starting with ':', when `from` is null);
// by id, every component with a non-zero id is written as '~' and the id. Empty when `to` is
// null, or when `from` is `to`.
void GetPathFromChannel(KWCString& out, const ChannelHeader* from, const ChannelHeader* to,
                        int32_t byId);
void GetPathFromChannel(std::string& out, const ChannelHeader* from, const ChannelHeader* to,
                        int32_t byId);
// The same into a caller's buffer of `size` bytes: 1 when the path was formed; 0 with the empty
// path when `to` is null or the path does not fit.
int32_t GetPathFromChannel(char* out, size_t size, const ChannelHeader* from,
                           const ChannelHeader* to, int32_t byId);

// Redirects and fallbacks are given a channel and the id the component asked for (0 for names).
using ChannelLookupFunc = ChannelHeader* (*)(ChannelHeader* channel, uint32_t id);

// Resolves `path` from `start` (':' moves to `root`). `aliases` is null or pairs of name and
// replacement ended by a null name; names are replaced before they are matched, compared
// without regard to ASCII case. `redirect`, when it answers a channel for (the channel reached
// by the prefix, the component's id or 0), replaces the component's match. When a component is
// not found, `fallback` answers for (the folder's last child or the folder when it has none,
// the id) when the component was a non-zero id; otherwise the result is null. Null for a null
// path or root and for an empty component.
ChannelHeader* GetChannelFromPath(ChannelHeader* start, std::string_view path,
                                  const char* const* aliases, ChannelHeader* root,
                                  ChannelLookupFunc fallback, ChannelLookupFunc redirect);
ChannelHeader* GetChannelFromPath(ChannelHeader* start, const char* path,
                                  const char* const* aliases, ChannelHeader* root,
                                  ChannelLookupFunc fallback, ChannelLookupFunc redirect);
