#pragma once

#include <algorithm>
#include <type_traits>

// A rectangle of the platform library: its left and top corner and its size. An empty
// rectangle (width or height not above 0) stands for "no rectangle" where callers say so.
template <typename T>
struct KWRectT {
  T left{};
  T top{};
  T width{};
  T height{};

  bool operator==(const KWRectT&) const = default;

  // The rectangle from corner (l, t) to corner (r, b), both included.
  void SetRB(T l, T t, T r, T b) {
    left = l;
    top = t;
    width = r - l + 1;
    height = b - t + 1;
  }

  // Replaces this rectangle by its intersection with `other` and answers whether that is
  // non-empty. An empty intersection keeps the clipped corner with width and height 0.
  bool Intersect(const KWRectT& other) {
    // Wide enough that left + width cannot overflow for integral corners.
    using Wide = std::conditional_t<std::is_integral_v<T>, long long, T>;
    const Wide l = std::max<Wide>(left, other.left);
    const Wide t = std::max<Wide>(top, other.top);
    const Wide r = std::min<Wide>(Wide{left} + width, Wide{other.left} + other.width);
    const Wide b = std::min<Wide>(Wide{top} + height, Wide{other.top} + other.height);
    left = static_cast<T>(l);
    top = static_cast<T>(t);
    width = static_cast<T>(r > l ? r - l : 0);
    height = static_cast<T>(b > t ? b - t : 0);
    return width > 0 && height > 0;
  }

  // Grows the rectangle to take in the pixel (x, y): an empty rectangle becomes that one pixel
  // (width and height 1), a non-empty one the smallest rectangle holding both.
  void Union(T x, T y) {
    if (!(width > 0 && height > 0)) {
      left = x;
      top = y;
      width = 1;
      height = 1;
      return;
    }
    using Wide = std::conditional_t<std::is_integral_v<T>, long long, T>;
    const Wide r = std::max<Wide>(Wide{left} + width, Wide{x} + 1);
    const Wide b = std::max<Wide>(Wide{top} + height, Wide{y} + 1);
    left = std::min(left, x);
    top = std::min(top, y);
    width = static_cast<T>(r - left);
    height = static_cast<T>(b - top);
  }

  // Whether (x, y) lies in a non-empty rectangle, taking its far edges left + width and
  // top + height as inside, as the overlay manager's copy to the screen does: a damage
  // rectangle grown pixel by pixel is then covered with a pixel to spare, never short of one.
  bool Contains(T x, T y) const {
    if (!(width > 0 && height > 0))
      return false;
    using Wide = std::conditional_t<std::is_integral_v<T>, long long, T>;
    return x >= left && y >= top && Wide{x} <= Wide{left} + width && Wide{y} <= Wide{top} + height;
  }
};
