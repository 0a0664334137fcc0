#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/kw/time_value.h"

struct KWBitmap;
struct KWClip;
struct TagItem;

// Reading and writing clips: a movie file (MOV or MPEG-4 through FFmpeg) or a numbered image
// sequence (one file a frame through OpenImageIO, named from the clip's sequence pattern).
//
// A clip record carries its open file in `stream`; the calls below open, fill and close it.
// Copies of a record share the open file, so only one of them should close it. Main thread,
// or one thread per clip.

// OpenClipKW access: read the clip's pictures.
inline constexpr uint32_t kwClipAccessRead = 0x1;

// Opens the file at `path` for reading: a movie's size, rate, frame count and pictures; an
// image file is a clip of one frame (rate 0) of its size. 1 when opened; 0 otherwise (a damaged
// or unreadable file), the record then holding rate 0 and 0 frames. Never trusts the file:
// rates that are not finite and above 0 become 0; counts are held to what an int32_t holds.
int32_t OpenClipKW(KWClip* clip, const char* path, uint32_t access);
// What the open clip's reader found amiss in a file it still reads, e.g. "the file's data
// stops before frame 3994 of the 5402 its index lists" for a movie cut short with its index
// whole (its later frames then fail to read); empty when nothing or the clip is not open.
std::string GetClipNoteKW(const KWClip* clip);
// Decodes frame `frame` (0-based) of an open clip into `bitmap` (its own layout and size; a
// picture of another size is scaled). 1 when read.
int32_t ReadClipFrameKW(KWClip* clip, int32_t frame, KWBitmap* bitmap);

// CreateClipKW and BeginClipIOKW flags: the clip is written with sound (as ExpectClipSoundKW).
inline constexpr uint32_t kwClipIOSound = 0x1;

// Writing: CreateClipKW makes the clip's file (a movie) or checks its folder (a sequence),
// BeginClipIOKW starts writing, AddFrameKW writes one frame at `time` ({frame, rate}),
// EndClipIOKW finishes the file (a movie's index; the soundtrack), CloseClipKW lets go of it.
// Each answers 1 on success; 0 with the reason in GetClipErrorKW. A movie whose writing fails
// is closed with what was written.
int32_t CreateClipKW(KWClip* clip, uint32_t flags);
// The bits per channel an image sequence's files are written at: the clip's depth when its
// format holds it, else 0 (the bitmap's own depth, or the nearest the format holds).
int32_t ClipFileDepthKW(const KWClip& clip);
int32_t BeginClipIOKW(KWClip* clip, uint32_t flags);
int32_t AddFrameKW(KWClip* clip, const KWBitmap* bitmap, const KWTimeValue& time,
                   const KWTimeValue& duration, const TagItem* tags);
int32_t EndClipIOKW(KWClip* clip, uint32_t flags);
int32_t CloseClipKW(KWClip* clip);
// Whether a clip's file is open (for reading or writing).
bool IsClipOpenKW(const KWClip* clip);
// The bytes of pictures a movie being written may hold once AddFrameKW has returned: with room
// for a picture in the encoder's layout, its encoding goes on on a thread of the writer's while
// the caller makes the next frame (the encoder gets the same pictures in the same order, so
// the file is the same); 0, as a clip starts, encodes each frame within AddFrameKW. A failure
// of a picture still being encoded is answered by the next AddFrameKW or by EndClipIOKW. May be
// changed between frames; other clips ignore it. 1 when the clip is open.
int32_t SetClipQueueBytesKW(KWClip* clip, uint64_t bytes);

// The format's own options dialog for the clip; 1 when the user changed them. The formats of
// this platform have no options beyond the clip record's, so nothing is shown: 0.
int32_t ClipOptionsKW(KWClip* clip);

// Sound to be written with the clip: interleaved 16-bit samples at the clip's sample rate and
// channel count. A movie carries it in its file (PCM in MOV, AAC in MPEG-4); an image sequence
// writes it to the output's own audio file (the sequence name's stem, ".wav"). Set before
// EndClipIOKW; 1 when taken. A movie makes its sound track with its first frame: sound for a
// movie not announced before it (kwClipIOSound, ExpectClipSoundKW) is refused, 0.
int32_t SetClipSoundKW(KWClip* clip, const int16_t* samples, int64_t frames);

// Sound drawn while the clip's file is finished rather than held whole: `frames` sample frames
// that `source` gives in order, in runs of at most kwClipSoundRun frames, as interleaved
// 16-bit samples at the clip's sample rate and channel count into `out` (run × channels
// values). The source answers 1 when it filled the run; 0 fails the clip's end. A long
// soundtrack then costs one run of memory, not its length. Otherwise as SetClipSoundKW, which
// it replaces (and is replaced by); the source must last until EndClipIOKW or CloseClipKW.
using KWClipSoundSource = std::function<int32_t(int64_t first, int64_t run, int16_t* out)>;
inline constexpr int64_t kwClipSoundRun = int64_t{1} << 16;
int32_t SetClipSoundSourceKW(KWClip* clip, int64_t frames, KWClipSoundSource source);

// Announces, before the first frame, sound that is only known when the frames are written (a
// recording's): a movie then carries a sound track, filled by SetClipSoundKW before
// EndClipIOKW (silent when nothing is set). 1 when the clip is open for writing and, for a
// movie, no frame was added yet.
int32_t ExpectClipSoundKW(KWClip* clip);

// Why the calling thread's last clip call failed; never null.
const char* GetClipErrorKW();

