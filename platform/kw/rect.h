#pragma once

// A rectangle of the platform library: its left and top corner and its size. An empty
// rectangle (width or height not above 0) stands for "no rectangle" where callers say so.
template <typename T>
struct KWRectT {
  T left{};
  T top{};
  T width{};
  T height{};

  bool operator==(const KWRectT&) const = default;
};
