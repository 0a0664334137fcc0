#include "document/token_command.h"

#include <string_view>

#include "platform/kw/ascii.h"

namespace {

// Places of the command-word letter shift; writer and interpreter share these helpers.
constexpr int kShift = 11;

// Stored order as the program has always kept it: by token, except that "SetCurrentInterface"
// follows "PlayRange" and three temporary-script words follow "---.DeleteOperator". Lookups
// do not depend on the order since no word or token occurs twice.
const ZPTokenCommand kHostCommands[] = {
    {"NewOperator", 1},
    {"SetCurrentOperator", 2},
    {"SetCurrentPlugin", 3},
    {"CD", 5},
    {"TNInfo", 6},
    {"TNData", 7},
    {"Reset", 8},
    {"ScriptInfo", 9},
    {"RootMetrics", 10},
    {"OperatorEnabled", 11},
    {"MakeConnection", 12},
    {"ResetChannel", 14},
    {"SetOperatorGUID", 15},
    {"SetChannelKeys", 16},
    {"SetChannelTangents", 17},
    {"SetChannelTangentsAbs", 18},
    {"SetChannelTangentsRel", 19},
    {"SetChannelSlopes", 20},
    {"SetChannelInterpolation", 21},
    {"SetDefaultInterpolation", 22},
    {"SetChannelMarkers", 23},
    {"SetChannelExpression", 24},
    {"NewChannelAttachment", 25},
    {"SetOperatorName", 28},
    {"StartEmbeddedData", 29},
    {"EndEmbeddedData", 30},
    {"StartSecondPass", 31},
    {"EndSecondPass", 32},
    {"Mon1ViewSetup", 33},
    {"Mon2ViewSetup", 34},
    {"Mon3ViewSetup", 35},
    {"Mon4ViewSetup", 36},
    {"SetCurrentView", 37},
    {"ViewSettings", 38},
    {"ViewOperator", 39},
    {"ViewDescriptor", 40},
    {"ViewOptions", 41},
    {"ViewLut", 42},
    {"ViewLUTParams", 43},
    {"ViewLUTSettings", 44},
    {"ViewLUTMap", 45},
    {"CurrentFrame", 46},
    {"AudioSetup", 47},
    {"PlayRange", 48},
    {"SetCurrentInterface", 4},
    {"RenderInfo.InputPathname", 49},
    {"RenderInfo.OutputPathname", 50},
    {"RenderInfo.OpenGLSettings", 51},
    {"RenderInfo.SendEmail", 52},
    {"RenderInfo.EmailTo", 53},
    {"RenderInfo.Name", 54},
    {"RenderInfo.Description", 55},
    {"RenderInfo.Priority", 56},
    {"RenderInfo.Active", 57},
    {"RenderInfo.Dependents", 58},
    {"RenderInfo.ServerList", 59},
    {"RenderInfo.Notification", 60},
    {"RenderInfo.NotifOnFailure", 61},
    {"RenderInfo.NotifOnCompletion", 62},
    {"RenderInfo.NotifOnProgress", 63},
    {"SetCurrentOutputInfo", 64},
    {"EndOutputInfo", 65},
    {"OutputInfo.Info", 66},
    {"OutputInfo.Video", 67},
    {"OutputInfo.VideoFormat", 68},
    {"OutputInfo.Quality", 69},
    {"OutputInfo.InstanceID", 70},
    {"OutputInfo.InstanceOptions", 71},
    {"OutputInfo.FrameSize", 72},
    {"OutputInfo.Channels", 73},
    {"OutputInfo.Fields", 74},
    {"OutputInfo.VideoFileName", 75},
    {"OutputInfo.SequenceOptions", 76},
    {"OutputInfo.CompletionOptions", 77},
    {"OutputInfo.Audio", 78},
    {"OutputInfo.AudioFormat", 79},
    {"OutputInfo.AudioOptions", 80},
    {"OutputInfo.AudioFileName", 81},
    {"OutputInfo.Bin", 82},
    {"OutputInfo.JobName", 83},
    {"OutputInfo.BinName", 84},
    {"OutputInfo.SourceName", 85},
    {"OutputInfo.Description", 86},
    {"OutputInfo.Scene", 87},
    {"OutputInfo.Take", 88},
    {"OutputInfo.Range", 89},
    {"OutputInfo.RenderTime", 90},
    {"OutputInfo.Initialized", 91},
    {"OutputInfo.Ftp", 92},
    {"OutputInfo.bravela", 93},
    {"---.DeleteOperator", 94},
    {"---.RestoreConnection", 13},
    {"---.SetCurrentTopOperator", 26},
    {"---.SetCurrentBottomOperator", 27},
    {"---.DisconnectFromHost", 95},
    {"ImportWorkspace", 96},
    {nullptr, 0},
};
static_assert(sizeof(kHostCommands) / sizeof(kHostCommands[0]) == 97);

void ShiftLetters(char* text, int places) {
  if (!text) return;
  for (char* c = text; *c; ++c) {
    const char lower = kw::ToLowerASCII(*c);
    if (!kw::IsLowerASCII(static_cast<unsigned char>(lower))) continue;
    *c = static_cast<char>('a' + (lower - 'a' + places) % 26);
  }
}

}  // namespace

const ZPTokenCommand* GetHostCommandsZP() { return kHostCommands; }

uint32_t StringToTokenZP(const ZPTokenCommand* table, const char* word) {
  if (!table || !word) return 0;
  const std::string_view wanted(word);
  for (const ZPTokenCommand* row = table; row->word; ++row) {
    if (kw::EqualsNoCaseASCII(row->word, wanted)) return row->token;
  }
  return 0;
}

const char* TokenToStringZP(const ZPTokenCommand* table, uint32_t token) {
  if (!table) return nullptr;
  for (const ZPTokenCommand* row = table; row->word; ++row) {
    if (row->token == token) return row->word;
  }
  return nullptr;
}

void ScrambleCommandWordZP(char* text) { ShiftLetters(text, kShift); }

void UnscrambleCommandWordZP(char* text) { ShiftLetters(text, 26 - kShift); }
