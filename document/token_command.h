#pragma once

#include <cstdint>

// One row of a command table: a command word and its token. Tables end with a row whose word
// is null; tokens are positive, 0 means "no such command".
struct ZPTokenCommand {
  const char* word;
  uint32_t token;
};

// The host's command tokens, one for each row of the host's command table; every writer and
// reader of host commands names them from here.
enum ZPHostToken : uint32_t {
  kTokNewOperator = 1,
  kTokSetCurrentOperator = 2,
  kTokSetCurrentPlugin = 3,
  kTokSetCurrentInterface = 4,
  kTokCD = 5,
  kTokTNInfo = 6,
  kTokTNData = 7,
  kTokReset = 8,
  kTokScriptInfo = 9,
  kTokRootMetrics = 10,
  kTokOperatorEnabled = 11,
  kTokMakeConnection = 12,
  kTokRestoreConnection = 13,
  kTokResetChannel = 14,
  kTokSetOperatorGUID = 15,
  kTokSetChannelKeys = 16,
  kTokSetChannelTangents = 17,
  kTokSetChannelTangentsAbs = 18,
  kTokSetChannelTangentsRel = 19,
  kTokSetChannelSlopes = 20,
  kTokSetChannelInterpolation = 21,
  kTokSetDefaultInterpolation = 22,
  kTokSetChannelMarkers = 23,
  kTokSetChannelExpression = 24,
  kTokNewChannelAttachment = 25,
  kTokSetCurrentTopOperator = 26,
  kTokSetCurrentBottomOperator = 27,
  kTokSetOperatorName = 28,
  kTokStartEmbeddedData = 29,
  kTokEndEmbeddedData = 30,
  kTokStartSecondPass = 31,
  kTokEndSecondPass = 32,
  kTokMon1ViewSetup = 33,
  kTokMon2ViewSetup = 34,
  kTokMon3ViewSetup = 35,
  kTokMon4ViewSetup = 36,
  kTokSetCurrentView = 37,
  kTokViewSettings = 38,
  kTokViewOperator = 39,
  kTokViewDescriptor = 40,
  kTokViewOptions = 41,
  kTokViewLut = 42,
  kTokViewLUTParams = 43,
  kTokViewLUTSettings = 44,
  kTokViewLUTMap = 45,
  kTokCurrentFrame = 46,
  kTokAudioSetup = 47,
  kTokPlayRange = 48,
  kTokRenderInfoInputPathname = 49,
  kTokRenderInfoOutputPathname = 50,
  kTokRenderInfoOpenGLSettings = 51,
  kTokRenderInfoSendEmail = 52,
  kTokRenderInfoEmailTo = 53,
  kTokRenderInfoName = 54,
  kTokRenderInfoDescription = 55,
  kTokRenderInfoPriority = 56,
  kTokRenderInfoActive = 57,
  kTokRenderInfoDependents = 58,
  kTokRenderInfoServerList = 59,
  kTokRenderInfoNotification = 60,
  kTokRenderInfoNotifOnFailure = 61,
  kTokRenderInfoNotifOnCompletion = 62,
  kTokRenderInfoNotifOnProgress = 63,
  kTokSetCurrentOutputInfo = 64,
  kTokEndOutputInfo = 65,
  kTokOutputInfoInfo = 66,
  kTokOutputInfoVideo = 67,
  kTokOutputInfoVideoFormat = 68,
  kTokOutputInfoQuality = 69,
  kTokOutputInfoInstanceID = 70,
  kTokOutputInfoInstanceOptions = 71,
  kTokOutputInfoFrameSize = 72,
  kTokOutputInfoChannels = 73,
  kTokOutputInfoFields = 74,
  kTokOutputInfoVideoFileName = 75,
  kTokOutputInfoSequenceOptions = 76,
  kTokOutputInfoCompletionOptions = 77,
  kTokOutputInfoAudio = 78,
  kTokOutputInfoAudioFormat = 79,
  kTokOutputInfoAudioOptions = 80,
  kTokOutputInfoAudioFileName = 81,
  kTokOutputInfoBin = 82,
  kTokOutputInfoJobName = 83,
  kTokOutputInfoBinName = 84,
  kTokOutputInfoSourceName = 85,
  kTokOutputInfoDescription = 86,
  kTokOutputInfoScene = 87,
  kTokOutputInfoTake = 88,
  kTokOutputInfoRange = 89,
  kTokOutputInfoRenderTime = 90,
  kTokOutputInfoInitialized = 91,
  kTokOutputInfoFtp = 92,
  kTokOutputInfoBravela = 93,
  kTokDeleteOperator = 94,
  kTokDisconnectFromHost = 95,
  kTokImportWorkspace = 96,
  // The render-info commands are one run of tokens.
  kTokRenderInfoFirst = kTokRenderInfoInputPathname,
  kTokRenderInfoLast = kTokRenderInfoNotifOnProgress,
  // Operator classes use their own tables with tokens above this one.
  kTokLastHost = 97,
};

// The host's command table: 96 rows with the tokens 1 to 96.
const ZPTokenCommand* GetHostCommandsZP();
// The same table under the name its first callers use.
inline const ZPTokenCommand* GetHostCommandTableZP() { return GetHostCommandsZP(); }

// The token of the first row whose word equals `word` without regard to ASCII case; 0 when
// there is none or either argument is null.
uint32_t StringToTokenZP(const ZPTokenCommand* table, const char* word);
// The word of the first row with `token`; null when there is none or the table is null.
const char* TokenToStringZP(const ZPTokenCommand* table, uint32_t token);

// Command words of temporary scripts are letter-shifted so that a stray temporary file does not
// read as a workspace; the interpreter shifts them back. Letters come out in lower case, every
// other byte stays. Both accept null.
void ScrambleCommandWordZP(char* text);
void UnscrambleCommandWordZP(char* text);
