#pragma once

#include <cstdint>
#include <vector>

class ChannelHeader;
class Timeline;
class ZPFoldEntry;
class ZPFoldEntryListManager;
class ZPMarker;
struct ChannelData;
struct KWCustomEvent;
struct TrimInfo;

// The timeline's view geometry: the mapping between timeline frames and pixels of the time
// area, scrolling, zooming and the ruler's step. Frames here are timeline frames (global
// frames in the time manager's local time, or a percentage for a normalised-time graph).
//
// Main thread only, like the timeline.

// Frame 0 stands 15 pixels right of the time area's left edge, so that a key on the first
// frame is not cut by the edge.
inline constexpr int32_t kTimelineFrameInset = 15;

// A row's key line, this many pixels below the row's top: key boxes, folder summaries and
// expression texts are drawn on it, and the hit tests and the rubber band look for them there.
inline constexpr int32_t kTLKeyLineOffset = 8;

// The time manager's frame rate (its own fallback of 30 without one, and for a rate that is
// not a positive number).
double TLFrameRate();

double frame_to_pixel(const Timeline* timeline, double frame);
int32_t frame_to_pixel_rounded(const Timeline* timeline, int32_t frame);
double pixel_to_frame(const Timeline* timeline, double x);
int32_t pixel_to_frame_rounded(const Timeline* timeline, int32_t x);

// The first and last frame the time area shows, and how many that is.
int32_t StartFrame(const Timeline* timeline);
int32_t EndFrame(const Timeline* timeline);
int32_t VisibleFrameCount(const Timeline* timeline);

// Scrolls by `dx` pixels, kept so that the view neither passes the last frame nor starts
// before the first; when the range is shorter than the view the first frame wins.
void TLScrollBy(Timeline* timeline, int32_t dx);
void ScrollTimeline(Timeline* timeline, double frames);

// The frames between two labelled ruler ticks that the zoom may choose from, for a frame rate
// (rounded half away from zero: 20, 24 and 25 have their own tables, every other rate counts
// in the 30-frame table).
const std::vector<int32_t>& RulerStepsFor(double rate);

// Sets the zoom nearest to `wanted` pixels per frame (not above it, or not below it when
// `upward` is set) at which labels a ruler step apart leave room for a label. Nothing for a
// wanted zoom <= 0 or an empty frame range. The frame rate is the time manager's, the label
// width that of the widest ruler label in the standard font.
void TLSetZoom(Timeline* timeline, double wanted, int32_t upward);
// The same choice at a given rate and label text length (in characters) and character width.
void TLSetZoomWith(Timeline* timeline, double wanted, int32_t upward, double rate,
                   int32_t labelLength, int32_t charWidth);
// Zooms by `factor` about the current frame (when it is shown, else the middle of the view).
void TLZoom(Timeline* timeline, double factor, int32_t upward);
// The palette's zoom buttons (factors 2 and 0.5): TLZoom downward. The graph's slider follows
// once the timeline gadget exists.
void TLZoomStep(Timeline* timeline, double factor);
// Fits frames a .. b (both 0: the whole range) into the time area. Nothing when b < a.
void TLZoomToFit(Timeline* timeline, int32_t a, int32_t b);

// What TLSnapFrame snaps to.
inline constexpr int32_t kSnapCurrentFrame = 0x1;
inline constexpr int32_t kSnapRulerTicks = 0x2;
inline constexpr int32_t kSnapKeys = 0x4;       // keys of the visible rows
inline constexpr int32_t kSnapBarPoints = 0x8;  // in and out points of the visible time bars
inline constexpr int32_t kSnapFrameZero = 0x10;

// `frame` moved to the nearest of the `kinds` of frames within 14 pixels, or unchanged when
// none is that near; the nearer candidate wins, and of two at the same distance the one met
// first (current frame, frame 0, ruler ticks, keys, bar points). Rows come with the rows
// gadget: until it exists the row kinds find nothing.
double TLSnapFrame(const Timeline* timeline, double frame, int32_t kinds);

// Recomputes the frame range: the time manager's range widened by what the visible rows show
// (whole frames, one past the last), or 0 .. 100 when the abscissa is a percentage.
void SetMinMaxFrames(Timeline* timeline);
// Widens [min, max] by a channel row's first and last key in timeline frames (nothing for a
// normalised-time channel or one without keys); the same for every descendant row.
void GetEntryMinMaxFrames(ZPFoldEntry* entry, double& min, double& max);
void GetChildrenMinMaxFrames(ZPFoldEntryListManager* manager, ZPFoldEntry* entry, double& min,
                             double& max);
// The rows the rows gadget shows, from its first visible row; none without the gadget.
std::vector<ZPFoldEntry*> TLVisibleRows(const Timeline* timeline);
// The trim information of a row's channel with a time bar: 0 without one.
int32_t TLRowTrimInfo(ZPFoldEntry* entry, TrimInfo* info);

// Hit codes.
inline constexpr int32_t kTLHitNothing = 0;
inline constexpr int32_t kTLHitForbidden = 1;
inline constexpr int32_t kTLHitKey = 10;
inline constexpr int32_t kTLHitInTangent = 11;
inline constexpr int32_t kTLHitOutTangent = 12;
inline constexpr int32_t kTLHitValueLine = 13;
inline constexpr int32_t kTLHitTimeCursor = 14;
inline constexpr int32_t kTLHitCurve = 15;
inline constexpr int32_t kTLHitMarker = 16;
inline constexpr int32_t kTLHitExpression = 17;
inline constexpr int32_t kTLHitNewMarker = 18;
inline constexpr int32_t kTLHitTrimIn = 20;
inline constexpr int32_t kTLHitTrimOut = 21;
inline constexpr int32_t kTLHitSlide = 22;
inline constexpr int32_t kTLHitSlip = 23;
inline constexpr int32_t kTLHitLeftOfTime = 34;
inline constexpr int32_t kTLHitFolderKey = 35;

// Trim information flags of a time bar.
inline constexpr uint32_t kTrimMediaLimited = 0x1;
inline constexpr uint32_t kTrimNoTrimIn = 0x2;
inline constexpr uint32_t kTrimNoTrimOut = 0x4;
inline constexpr uint32_t kTrimNoSlide = 0x8;
inline constexpr uint32_t kTrimHidden = 0x10;
inline constexpr uint32_t kTrimMediaLocked = 0x20;
inline constexpr uint32_t kTrimSlip = 0x40;

// Event qualifier: the time-bar press that makes a new marker.
inline constexpr uint32_t kTLQualNewMarker = 0x800;

// What lies under the event's point in the current mode (graph or time bars), and its row.
int32_t TLHitTest(Timeline* timeline, const KWCustomEvent* event, ZPFoldEntry** entry);
// Graph mode: the nearest key, tangent handle, value line or time cursor within 6 pixels,
// else the curve of a selected channel under the point. Every out-pointer may be null.
int32_t TLGraphHitTest(Timeline* timeline, int32_t x, int32_t y, ZPFoldEntry** entry,
                       ChannelData** key, int32_t* dx, int32_t* dy);
// Time-bar mode: time cursor, markers, bar parts, keys, expression text and folder keys.
int32_t TLBarHitTest(Timeline* timeline, int32_t x, int32_t y, uint32_t qualifiers,
                     ZPFoldEntry** entry, ChannelData** key, ZPMarker** marker);
// 1 with the descendant row and key when a key of `entry`'s descendants lies within 10
// pixels of x.
int32_t TLFindChildKeyAt(Timeline* timeline, ZPFoldEntry** entry, int32_t x, ChannelData** key);
// Lowers the best distance (and sets its time) by the keys of `entry`'s descendants.
void TLNearestChildKeyTime(ZPFoldEntryListManager* manager, ZPFoldEntry* entry, double frame,
                           double* bestDistance, double* bestTime);

// The signed distance of (px, py) from the line through (x1, y1) and (x2, y2), into
// `distance`, answering 1 only when the point's projection lies within (-6, length - 6) of
// the first point; 0 otherwise (and for a segment of no length).
int32_t TLDistanceToSegment(double px, double py, double x1, double y1, double x2, double y2,
                            double* distance);
