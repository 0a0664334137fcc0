#pragma once

#include "display/bit_depth_params.h"

// Sets one colour of a parameter set straight on the channels, past the partner rule, so
// that tests can reach sets a user edit cannot (white below black).
inline void SetColour(BitDepthParams& params, int32_t channel, double black, double white,
                      double shadow, double highlight, double softclip, double gamma,
                      double film) {
  auto set = [&](BitDepthParams::ChannelThreeComponent& folder, double value) {
    folder.GetChannel(channel).SetValue(value, 0.0, nullptr, 1, 0, 0u);
  };
  set(params.GetBlack(), black);
  set(params.GetWhite(), white);
  set(params.GetShadow(), shadow);
  set(params.GetHighlight(), highlight);
  set(params.GetSoftclip(), softclip);
  set(params.GetGammaCorrection(), gamma);
  set(params.GetFilmGamma(), film);
}
