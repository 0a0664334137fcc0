#include "platform/kw/footage_presets.h"

namespace {

// Field orders.
constexpr int32_t kFrames = 0;
constexpr int32_t kUpperFirst = 1;
constexpr int32_t kLowerFirst = 2;

// Indexed by platform id − 1. Display names are strings 6160 and up (the custom format keeps
// string 173, the name new compositions start with).
KWOutputDefaults g_formats[] = {
    {6160, 1, 720, 486, 0.9, 29.97, kLowerFirst},            // NTSC D1
    {6161, 2, 720, 480, 0.9, 29.97, kLowerFirst},            // NTSC DV
    {6162, 3, 720, 576, 1.0666666, 25.0, kUpperFirst},       // PAL D1/DV
    {6163, 4, 640, 480, 1.0, 29.97, kFrames},                // NTSC square pixels
    {6164, 5, 768, 576, 1.0, 25.0, kFrames},                 // PAL square pixels
    {6165, 6, 512, 512, 1.0, 30.0, kFrames},                 // square 512
    {6166, 7, 1024, 1024, 1.0, 30.0, kFrames},               // square 1K
    {6167, 8, 1920, 1080, 1.0, 29.97, kFrames},              // HDTV 1080
    {6168, 9, 1280, 720, 1.0, 29.97, kFrames},               // HDTV 720
    {6169, 10, 1828, 1556, 1.0, 24.0, kFrames},              // film 2K, full height
    {173, 11, 720, 486, 0.9, 29.97, kUpperFirst},            // custom
    {6171, 12, 2048, 2048, 1.0, 24.0, kFrames},              // square 2K
    {6172, 13, 256, 256, 1.0, 30.0, kFrames},                // square 256
    {6173, 14, 1536, 1024, 1.0, 24.0, kFrames},              // 35 mm stills 3:2
    {6174, 15, 1280, 1024, 1.0, 30.0, kFrames},              // SXGA 5:4
    {6175, 16, 1828, 1332, 1.0, 24.0, kFrames},              // film 2K academy
    {6176, 17, 3656, 2664, 1.0, 24.0, kFrames},              // film 4K academy
    {6177, 18, 2048, 1556, 1.0, 24.0, kFrames},              // film 2K full aperture
    {6178, 19, 720, 486, 1.2, 29.97, kLowerFirst},           // NTSC D1 widescreen
    {6179, 20, 720, 576, 1.4222222, 25.0, kUpperFirst},      // PAL D1 widescreen
};

}  // namespace

KWOutputDefaults* FindFootagePresetsKW(uint32_t id) {
  if (id < 1 || id > sizeof g_formats / sizeof g_formats[0])
    return nullptr;
  return &g_formats[id - 1];
}
