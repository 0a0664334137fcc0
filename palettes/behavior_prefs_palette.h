#pragma once

#include <cstdint>

#include "core/pref_palette.h"

class ZPProcessManager;

// Gadgets of the behaviour page.
inline constexpr uint32_t kBehaviorPrefsSwitchCurrentOp = 1;
inline constexpr uint32_t kBehaviorPrefsPlayUpdateUI = 2;
inline constexpr uint32_t kBehaviorPrefsShowWireframePlay = 3;
inline constexpr uint32_t kBehaviorPrefsDegradation = 4;
inline constexpr uint32_t kBehaviorPrefsRunTime = 5;
inline constexpr uint32_t kBehaviorPrefsRunTimeLabel = 6;

// The limits of the interactive render budget in milliseconds.
inline constexpr int32_t kBehaviorRunTimeMin = 10;
inline constexpr int32_t kBehaviorRunTimeMax = 2000;

// The behaviour page: view switching and playback feedback ("BehaviorFlags"), and the process
// manager's interactive render budget and degradation switch (left alone without a process
// manager).
//
// Main thread only.
class ZPBehaviorPrefsPalette : public ZPPrefPalette {
 public:
  explicit ZPBehaviorPrefsPalette(ZPProcessManager* process);
  ZPBehaviorPrefsPalette(ZPPreferenceManager* manager, ZPProcessManager* process)
      : ZPPrefPalette(manager), process_(process) {}

  ZPClassID ClassID() const override { return ZPClassID(0x0EAE0CA7u, 0x263E2C25u); }
  const char* ClassName() const override { return "ZPBehaviorPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

  // Captures the values Revert puts back (BuildUI does it).
  void Capture();

 private:
  ZPProcessManager* process_ = nullptr;
  uint32_t savedFlags_ = 0;
  bool savedDegradation_ = true;
  int32_t savedRunTime_ = 100;
};
