/*
 * Turns a request text or an argument list into opened workspaces and one queue of footage. Both
 * parsers send plain file names through HandleName, which opens a workspace at once or adds the
 * file to the waiting footage; the text form must first be split and rejoined, since a name may
 * hold blanks. The flag and the queue outlive a call, so a later request continues from the state
 * an earlier one left.
 */
#include "app/command_line.h"

#include <string_view>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "render/file_request.h"

namespace {

// Process-wide, like the command line itself.
bool _workspaceFromCommandLine = false;
std::unique_ptr<ZPMultiSource> _waitingFootage;

constexpr int32_t kStartupDelayTicks = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsWorkspaceOption(std::string_view token) { return token == "-s" || token == "-S"; }
bool IsSeparatorOption(std::string_view token) { return token == "-t" || token == "-T"; }
bool IsIgnoredOption(std::string_view token) { return token == "-CPUFlagsAreOverriden"; }

std::string WithoutQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"')
      out += c;
  return out;
}

int32_t OpenNamedWorkspace(const std::string& name) {
  // The close question comes last, so a missing host or an empty name never raises it; a refusal
  // returns 0 and opens nothing.
  if (!Host || name.empty() || !Host->AskCloseWorkspace())
    return 0;
  return Host->OpenWorkspace(name.c_str()) ? 1 : 0;
}

// One file name of the command line; 1 when it was opened or queued.
int32_t HandleName(const std::string& name) {
  if (!Host || name.empty())
    return 0;
  int32_t result = 0;
  if (IsWorkspaceZP(name.c_str())) {
    if (!_workspaceFromCommandLine) {
      result = OpenNamedWorkspace(name);
      if (result)
        _workspaceFromCommandLine = true;
      _waitingFootage.reset();
      Host->SetStartupCountdown(kStartupDelayTicks);
    }
  } else if (!_workspaceFromCommandLine) {
    // Queued names share one source, made for the first of them, so three footage files in a row
    // wait together as one import.
    if (!_waitingFootage)
      _waitingFootage = std::make_unique<ZPMultiSource>(4, false, 10);
    _waitingFootage->add_source(name.c_str(), -1.0, -1.0, 0.0, 0, false);
    result = 1;
    Host->SetStartupCountdown(kStartupDelayTicks);
  }
  Host->GetNotificationManager().SendNotification(nullptr, kNotifyValuesChanged);
  return result;
}

}  // namespace

std::vector<std::string> TokenizeCommandLineZP(const char* text) {
  std::vector<std::string> tokens;
  if (!text)
    return tokens;
  std::string token;
  bool quoted = false;
  bool inToken = false;
  auto finish = [&] {
    // Runs of blanks yield no empty tokens, while an empty pair of quotes does count as a token
    // because its opening quote set inToken.
    if (inToken)
      tokens.push_back(token);
    token.clear();
    inToken = false;
  };
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (quoted) {
      token += c;
      if (c == '"') {
        // The closing quote ends the token.
        quoted = false;
        finish();
      }
      continue;
    }
    if (IsBlank(c)) {
      finish();
      continue;
    }
    token += c;
    inToken = true;
    if (c == '"')
      quoted = true;
  }
  // Delivers a token that reaches the end of the text, including one whose quote was never closed.
  finish();
  return tokens;
}

std::string GetStringWithQuotes(const std::string& token) { return WithoutQuotes(token); }

int32_t ParseCommandLineZP(const char* text) {
  const std::vector<std::string> tokens = TokenizeCommandLineZP(text);
  int32_t result = 0;
  size_t i = 0;
  while (i < tokens.size()) {
    const std::string& token = tokens[i];
    if (IsWorkspaceOption(token)) {
      if (i + 1 < tokens.size() && OpenNamedWorkspace(GetStringWithQuotes(tokens[i + 1])))
        result = 1;
      // Steps over the option and its name whether or not the workspace opened; an option at the
      // very end moves i past the size and ends the loop.
      i += 2;
      continue;
    }
    if (IsIgnoredOption(token) || IsSeparatorOption(token)) {
      ++i;
      continue;
    }
    std::string name = token;
    // Puts back one blank between the words of a name: my clip.mov -t b gives my clip.mov and then
    // b as two names. i stops on the option, which the outer loop handles next.
    for (++i; i < tokens.size() && !IsWorkspaceOption(tokens[i]) && !IsSeparatorOption(tokens[i]);
         ++i)
      name += ' ' + tokens[i];
    if (HandleName(WithoutQuotes(name)))
      result = 1;
  }
  return result;
}

int32_t ParseCommandLineZP(const std::vector<std::string>& arguments) {
  int32_t result = 0;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (IsWorkspaceOption(argument)) {
      if (i + 1 < arguments.size() && OpenNamedWorkspace(arguments[i + 1]))
        result = 1;
      ++i;
      continue;
    }
    if (IsIgnoredOption(argument) || IsSeparatorOption(argument))
      continue;
    if (HandleName(argument))
      result = 1;
  }
  return result;
}

bool GetCommandLineWorkspaceFlagZP() { return _workspaceFromCommandLine; }

void SetCommandLineWorkspaceFlagZP(bool set) { _workspaceFromCommandLine = set; }

ZPMultiSource* GetWaitingFootageZP() { return _waitingFootage.get(); }

// Moving leaves the stored pointer null, so the next queued name starts a fresh source.
std::unique_ptr<ZPMultiSource> TakeWaitingFootageZP() { return std::move(_waitingFootage); }
