#pragma once

#include <cstddef>
#include <cstdint>

#include "channels/channel_path.h"

struct KWFile;
class ChannelHeader;

// Channels in the older chunked binary format: a chunk is a length field (a long) and a body
// of that many bytes, followed by a pad byte when the body is odd. The caller walks the
// enclosing chunks, leaves the file at the start of a channel chunk's body and passes the body
// length; the readers below take one body. Exported for plug-ins that read and write such
// files; nothing in the library calls them.
//
// Encodings:
//   token   four bytes as they lie in memory;
//   string  the characters and a zero byte;
//   long    a 32-bit integer through PutLongKW/GetLongKW;
//   BCD     a decimal text packed two characters to a byte, the first in the high nibble:
//           0-9 digits, 0xD '-', 0xE '.', 0xA the end mark, which always fills the low nibble
//           of the last byte (a text of even length ends with a byte 0xAA); at most 52 bytes.
//
// Main thread only: the readers edit channels.

// The most bytes a packed decimal number may take.
inline constexpr size_t kBCDMaxBytes = 52;
// The most characters of a channel path in a chunk body, without the zero byte.
inline constexpr size_t kLegacyPathMax = 1023;

// Writers: each answers the platform write's result (non-zero on success).
int32_t WriteToken(KWFile* file, uint32_t token);
// A null text writes nothing and answers 1.
int32_t WriteString(KWFile* file, const char* text);
// The value rounded to seven decimals (x ± 1e-8 with nine decimals, the last two dropped),
// without trailing zeros or a bare point: 2.0 packs to 2A, -1.5 to D1 E5 AA. NaN, an infinity
// or a value whose packed form would exceed 52 bytes answers 0 and writes nothing.
int32_t WriteBCD(KWFile* file, double value);
int32_t WriteByte(KWFile* file, uint8_t byte);
int32_t WriteLong(KWFile* file, int32_t value);
// Ends a chunk whose body has just been written and whose length field is at
// `lengthFieldPosition`: a zero pad byte when the position is odd, the body length written at
// the field, the position back at the end. 0 when the field does not lie before the body or
// a write or seek fails.
int32_t WriteChunkLength(KWFile* file, int64_t lengthFieldPosition);

// Skips the pad byte after a body of `length` bytes when the length is odd; 1, or 0 when the
// seek fails.
int32_t SkipPadding(KWFile* file, int64_t length);
// 4, or 0 when the file ends first.
int32_t ReadToken(KWFile* file, int32_t* token);
int32_t ReadLong(KWFile* file, int32_t* value);
// A zero-terminated string into `out` of `size` bytes. The bytes consumed, the zero byte
// included; 0 when the file ends first or no zero byte comes within `size` bytes (`out` then
// holds an empty string).
int32_t ReadString(KWFile* file, char* out, size_t size);
// One packed number. The bytes consumed; 0 (and `value` untouched) when the file ends first
// or no end mark comes within 52 bytes.
int32_t ReadBCD(KWFile* file, double* value);
// The number packed at `packed`, decoded up to its end mark and at most 52 bytes; 0 when the
// digits form no number.
double BCDToFloat(const unsigned char* packed);

// Readers of one chunk body: the channel the chunk applied to, or null. `current` is the
// channel the previous chunk resolved to; relative paths start there, and it is updated (to
// null after an absolute path that leads nowhere). `aliases` is null or pairs of name and
// replacement ended by a null name.
//
// Whatever the bytes, the file is left where the next chunk begins: after the body, its pad
// and the sub-chunks the body announces, each skipped by its own length. A chunk that does not
// hold together (a path over 1023 characters, a number without an end mark, a field running
// past the body, a length that is negative or beyond the file) answers null and changes no
// channel; after a length that cannot be followed the file is left at its end.

// A channel heading: path, flags, and with flag 0x4 the trim range (four big-endian 32-bit
// integers: layer in, layer out, media in, media out) with the enable state of a folder
// (flag 0x2 set: enabled). `lookup` answers for ids the path cannot find; before an absolute
// path it is called once with (null, 0xFFFFFFFF).
ChannelHeader* ReadChannelHeading(KWFile* file, int32_t bodyLength, ChannelHeader** current,
                                  const char* const* aliases, ChannelHeader* root,
                                  ChannelLookupFunc lookup);
// A channel's keys: path, flags, the static value (flag 0x1 clear), frame/value pairs (BCD
// frames with flag 0x80, else longs), then the tangent (0x20) and interpolation (0x40)
// sub-chunks after the body. The channel's keys are replaced. `lookup` redirects path
// components.
ChannelHeader* ReadChannel(KWFile* file, int32_t bodyLength, ChannelHeader** current,
                           const char* const* aliases, ChannelHeader* root,
                           ChannelLookupFunc lookup);
