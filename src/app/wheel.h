#pragma once

namespace app {

/// What one wheel event over the sidebar does: scroll by units (negative is up) and whether the
/// event's further bindings are stopped.
struct WheelStep {
  int units = 0;
  bool stop = false;
};

/// The sidebar's answer to a wheel event over it: Linux steps one unit on buttons 4/5 and always
/// stops; elsewhere each full 120 of delta is a unit (at least one), and delta 0 does nothing.
WheelStep wheel_step(bool is_linux, int button, int delta);

}  // namespace app
