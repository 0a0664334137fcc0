/*
 * Translates between command words and numeric tokens, and holds the table of the host's own
 * commands. Both lookups take the table as a parameter and scan it row by row, so they work on
 * other tables that end with a null word. A separate pair of helpers rotates the letters of a
 * command word in place, each undoing the other except for letter case. Losing the case does no
 * harm to a later lookup, because words are matched without regard to ASCII case. Nothing here
 * changes state besides the text handed to those two helpers.
 */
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
    {"NewOperator", kTokNewOperator},
    {"SetCurrentOperator", kTokSetCurrentOperator},
    {"SetCurrentPlugin", kTokSetCurrentPlugin},
    {"CD", kTokCD},
    {"TNInfo", kTokTNInfo},
    {"TNData", kTokTNData},
    {"Reset", kTokReset},
    {"ScriptInfo", kTokScriptInfo},
    {"RootMetrics", kTokRootMetrics},
    {"OperatorEnabled", kTokOperatorEnabled},
    {"MakeConnection", kTokMakeConnection},
    {"ResetChannel", kTokResetChannel},
    {"SetOperatorGUID", kTokSetOperatorGUID},
    {"SetChannelKeys", kTokSetChannelKeys},
    {"SetChannelTangents", kTokSetChannelTangents},
    {"SetChannelTangentsAbs", kTokSetChannelTangentsAbs},
    {"SetChannelTangentsRel", kTokSetChannelTangentsRel},
    {"SetChannelSlopes", kTokSetChannelSlopes},
    {"SetChannelInterpolation", kTokSetChannelInterpolation},
    {"SetDefaultInterpolation", kTokSetDefaultInterpolation},
    {"SetChannelMarkers", kTokSetChannelMarkers},
    {"SetChannelExpression", kTokSetChannelExpression},
    {"NewChannelAttachment", kTokNewChannelAttachment},
    {"SetOperatorName", kTokSetOperatorName},
    {"StartEmbeddedData", kTokStartEmbeddedData},
    {"EndEmbeddedData", kTokEndEmbeddedData},
    {"StartSecondPass", kTokStartSecondPass},
    {"EndSecondPass", kTokEndSecondPass},
    {"Mon1ViewSetup", kTokMon1ViewSetup},
    {"Mon2ViewSetup", kTokMon2ViewSetup},
    {"Mon3ViewSetup", kTokMon3ViewSetup},
    {"Mon4ViewSetup", kTokMon4ViewSetup},
    {"SetCurrentView", kTokSetCurrentView},
    {"ViewSettings", kTokViewSettings},
    {"ViewOperator", kTokViewOperator},
    {"ViewDescriptor", kTokViewDescriptor},
    {"ViewOptions", kTokViewOptions},
    {"ViewLut", kTokViewLut},
    {"ViewLUTParams", kTokViewLUTParams},
    {"ViewLUTSettings", kTokViewLUTSettings},
    {"ViewLUTMap", kTokViewLUTMap},
    {"CurrentFrame", kTokCurrentFrame},
    {"AudioSetup", kTokAudioSetup},
    {"PlayRange", kTokPlayRange},
    {"SetCurrentInterface", kTokSetCurrentInterface},
    {"RenderInfo.InputPathname", kTokRenderInfoInputPathname},
    {"RenderInfo.OutputPathname", kTokRenderInfoOutputPathname},
    {"RenderInfo.OpenGLSettings", kTokRenderInfoOpenGLSettings},
    {"RenderInfo.SendEmail", kTokRenderInfoSendEmail},
    {"RenderInfo.EmailTo", kTokRenderInfoEmailTo},
    {"RenderInfo.Name", kTokRenderInfoName},
    {"RenderInfo.Description", kTokRenderInfoDescription},
    {"RenderInfo.Priority", kTokRenderInfoPriority},
    {"RenderInfo.Active", kTokRenderInfoActive},
    {"RenderInfo.Dependents", kTokRenderInfoDependents},
    {"RenderInfo.ServerList", kTokRenderInfoServerList},
    {"RenderInfo.Notification", kTokRenderInfoNotification},
    {"RenderInfo.NotifOnFailure", kTokRenderInfoNotifOnFailure},
    {"RenderInfo.NotifOnCompletion", kTokRenderInfoNotifOnCompletion},
    {"RenderInfo.NotifOnProgress", kTokRenderInfoNotifOnProgress},
    {"SetCurrentOutputInfo", kTokSetCurrentOutputInfo},
    {"EndOutputInfo", kTokEndOutputInfo},
    {"OutputInfo.Info", kTokOutputInfoInfo},
    {"OutputInfo.Video", kTokOutputInfoVideo},
    {"OutputInfo.VideoFormat", kTokOutputInfoVideoFormat},
    {"OutputInfo.Quality", kTokOutputInfoQuality},
    {"OutputInfo.InstanceID", kTokOutputInfoInstanceID},
    {"OutputInfo.InstanceOptions", kTokOutputInfoInstanceOptions},
    {"OutputInfo.FrameSize", kTokOutputInfoFrameSize},
    {"OutputInfo.Channels", kTokOutputInfoChannels},
    {"OutputInfo.Fields", kTokOutputInfoFields},
    {"OutputInfo.VideoFileName", kTokOutputInfoVideoFileName},
    {"OutputInfo.SequenceOptions", kTokOutputInfoSequenceOptions},
    {"OutputInfo.CompletionOptions", kTokOutputInfoCompletionOptions},
    {"OutputInfo.Audio", kTokOutputInfoAudio},
    {"OutputInfo.AudioFormat", kTokOutputInfoAudioFormat},
    {"OutputInfo.AudioOptions", kTokOutputInfoAudioOptions},
    {"OutputInfo.AudioFileName", kTokOutputInfoAudioFileName},
    {"OutputInfo.Bin", kTokOutputInfoBin},
    {"OutputInfo.JobName", kTokOutputInfoJobName},
    {"OutputInfo.BinName", kTokOutputInfoBinName},
    {"OutputInfo.SourceName", kTokOutputInfoSourceName},
    {"OutputInfo.Description", kTokOutputInfoDescription},
    {"OutputInfo.Scene", kTokOutputInfoScene},
    {"OutputInfo.Take", kTokOutputInfoTake},
    {"OutputInfo.Range", kTokOutputInfoRange},
    {"OutputInfo.RenderTime", kTokOutputInfoRenderTime},
    {"OutputInfo.Initialized", kTokOutputInfoInitialized},
    {"OutputInfo.Ftp", kTokOutputInfoFtp},
    {"OutputInfo.bravela", kTokOutputInfoBravela},
    {"---.DeleteOperator", kTokDeleteOperator},
    {"---.RestoreConnection", kTokRestoreConnection},
    {"---.SetCurrentTopOperator", kTokSetCurrentTopOperator},
    {"---.SetCurrentBottomOperator", kTokSetCurrentBottomOperator},
    {"---.DisconnectFromHost", kTokDisconnectFromHost},
    {"ImportWorkspace", kTokImportWorkspace},
    {nullptr, 0},
};
// 96 command rows plus the closing null row. Adding or dropping a command has to change this
// number too, and a new host token must stay out of the range above kTokLastHost, which belongs to
// the operator classes.
static_assert(sizeof(kHostCommands) / sizeof(kHostCommands[0]) == 97);

// Rotates ASCII letters forward by `places`, in place and without changing the length, so the
// buffer must be writable but needs no spare room. `places` must not be negative: % keeps the
// sign, and the result could fall below 'a'.
void ShiftLetters(char* text, int places) {
  if (!text) return;
  for (char* c = text; *c; ++c) {
    const char lower = kw::ToLowerASCII(*c);
    // Dots, dashes and digits stay, so "---.DeleteOperator" keeps its prefix. Letters wrap past z:
    // with 11 places, 'T' is lowered to 't' at 19, 19 + 11 = 30, 30 % 26 = 4, stored as 'e'.
    if (!kw::IsLowerASCII(static_cast<unsigned char>(lower))) continue;
    *c = static_cast<char>('a' + (lower - 'a' + places) % 26);
  }
}

}  // namespace

// The rows are static, so the pointer stays valid while the program runs and is not to be freed.
const ZPTokenCommand* GetHostCommandsZP() { return kHostCommands; }

uint32_t StringToTokenZP(const ZPTokenCommand* table, const char* word) {
  if (!table || !word) return 0;
  // Comes after the null check, since a string_view must not be built from a null pointer.
  const std::string_view wanted(word);
  for (const ZPTokenCommand* row = table; row->word; ++row) {
    // Ignoring case lets an unscrambled word match: "NewOperator" comes back from the shift as
    // "newoperator" and still yields token 1.
    if (kw::EqualsNoCaseASCII(row->word, wanted)) return row->token;
  }
  return 0;
}

// The loop tests the word before the token, so the closing row is never compared and token 0 gives
// null for the host table. The word returned belongs to the table.
const char* TokenToStringZP(const ZPTokenCommand* table, uint32_t token) {
  if (!table) return nullptr;
  for (const ZPTokenCommand* row = table; row->word; ++row) {
    if (row->token == token) return row->word;
  }
  return nullptr;
}

// "CD" becomes "no": c moves from 2 to 13 and d from 3 to 14. A second call does not restore it,
// it shifts by another 11.
void ScrambleCommandWordZP(char* text) { ShiftLetters(text, kShift); }

// 26 - 11 = 15 completes the full turn: the n of "no" is at 13, 13 + 15 = 28, 28 % 26 = 2, which
// is c again.
void UnscrambleCommandWordZP(char* text) { ShiftLetters(text, 26 - kShift); }
