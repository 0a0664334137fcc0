#include "viewer/view_player.h"

void ZPViewPlayer::PlayForward() {
  frame_ = start_;
  direction_ = 1;
}

void ZPViewPlayer::PlayReverse() {
  frame_ = end_;
  direction_ = -1;
}

double ZPViewPlayer::StopPlaying() {
  direction_ = 0;
  return frame_;
}
