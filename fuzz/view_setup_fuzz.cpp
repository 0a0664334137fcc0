#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/files.h"
#include "platform/kw/user_message.h"
#include "tests/support/test_view.h"
#include "viewer/monitor_table.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

// The view set-up lines of a workspace come from anywhere: any bytes must go through the
// view manager's records without a crash, a leak or undefined behaviour, and whatever they
// left must write out again. The manager has the two monitors' viewer panes (indexes 0 and
// 4, without windows, each showing a view); the monitors themselves have no viewer panes, so
// a layout line takes the panes down without making windows. The first byte chooses whether
// the lines are read as an import; the rest is the text.

namespace {

// Messages of damaged lines would pile up in the recording sink over a long run.
class DiscardingSink : public KWMessageSink {
 public:
  void Message(const std::string&) override {}
  void ScrollMessage(const std::string&, const std::string&) override {}
  int32_t Ask(const std::string&) override { return 0; }
};

// One line's word looked up in the host commands; its arguments go to the manager when it
// is a view set-up record.
void ReadLine(ZPViewManager& views, std::string_view line) {
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  size_t end = start;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  if (end == start || end - start >= 64) return;
  const std::string word(line.substr(start, end - start));
  const uint32_t token = StringToTokenZP(GetHostCommandsZP(), word.c_str());
  if (token < kTokMon1ViewSetup || token > kTokViewLUTMap) return;
  const std::string_view rest = line.substr(end);
  ZPChunkReader reader(rest.data(), static_cast<int64_t>(rest.size()), nullptr);
  views.ReadViewSetup(token, reader);
}

void ReadAndWrite(ZPHostApp& app, const uint8_t* data, size_t size) {
  ZPViewManager* views = app.GetViewManager();
  ZPScriptManager* scripts = app.GetScriptManager();
  ZPPreferenceManager* prefs = app.GetPreferenceManager();
  if (!views || !scripts || !prefs || !prefs->Monitors) return;
  DiscardingSink sink;
  KWMessageSink* previousSink = SetMessageSinkKW(&sink);
  const ZPMonitorTable savedTable = MonitorTableZP();
  *prefs->Monitors = 2;
  *prefs->Monitor1_Palettes = 0;
  *prefs->Monitor2_Palettes = 0;
  ZPViewManager::LoadMonitorTable();
  for (int32_t index : {0, 4}) new (std::nothrow) PlainView(TestViewerPane(views, index));

  const int32_t savedImporting = scripts->GetImporting();
  scripts->SetImporting(size && (data[0] & 0x1));
  const std::string_view text(reinterpret_cast<const char*>(data + (size ? 1 : 0)),
                              size ? size - 1 : 0);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    ReadLine(*views, text.substr(start, end - start));
    start = end + 1;
  }
  scripts->SetImporting(savedImporting);

  static char buffer[1 << 20];
  if (KWFile* file = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileWrite)) {
    ZPChunkWriter writer(file, 0);
    views->WriteScript(writer);
    CloseFileKW(file);
  }
  // Each input starts from the same viewer: no panes, kept views or LUTs of the one before.
  views->CloseAllPanes();
  for (int32_t slot = 1; slot <= ZPViewManager::kDisplayLutSlots; ++slot)
    views->SetDisplayLut(slot, nullptr);
  MonitorTableZP() = savedTable;
  SetMessageSinkKW(previousSink);
}

}  // namespace

VANDREL_FUZZ_TARGET(view_setup) {
#ifdef VANDREL_LIBFUZZER
  // One application with a user interface for the whole run, on Qt's offscreen platform.
  static ZPHostApp* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new ZPHostApp("vandrel-fuzz", nullptr, nullptr, 1, 0, 0);
  }();
  ReadAndWrite(*app, data, size);
#else
  // Inside a test suite another test's application may be running; otherwise each input
  // brings its own, with a user interface (the suites run offscreen).
  if (Host) {
    ReadAndWrite(*Host, data, size);
    return 0;
  }
  ZPHostApp app("vandrel-fuzz", nullptr, nullptr, 1, 0, 0);
  ReadAndWrite(app, data, size);
#endif
  return 0;
}
