#pragma once

#include "palettes/view_palette.h"

// The soundtrack's palette. The view manager owns it and docks it in the audio container (or
// the band's shared one). Until its waveform and controls are built it is an empty palette
// with its identity and placements.
class ZPAudioPalette : public ZPComponentPalette {
 public:
  ZPAudioPalette();
  ~ZPAudioPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPAudioPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdAudio; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteAudio, 0, 0, 0, 0};
  }
  ZPViewPalettePlacement GetWindowPlacement() const override {
    return {kPaletteFloating, 2563, 0, 0, 0};
  }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }
  void Notification(uint32_t /*mask*/) override {}
};
