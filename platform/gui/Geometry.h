#pragma once

namespace platform {

// A rectangle in pixels: left and top edge, width and height.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  int right() const { return left + width; }
  int bottom() const { return top + height; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Edges of its container to which a control keeps its distance when the
// container is resized. A control held by left and right stretches with the
// width; one held by the right alone moves with the right edge.
enum Anchor : unsigned {
  AnchorNone = 0,
  AnchorLeft = 1,
  AnchorTop = 2,
  AnchorRight = 4,
  AnchorBottom = 8,
  AnchorAll = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom,
};

}  // namespace platform
