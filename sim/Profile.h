// Trapezoidal (or triangular) motion profiles: the path the controller's profile
// generator plans from a position and velocity to a target at rest.
#pragma once

#include <vector>

namespace sim {

struct ProfilePoint {
  double position = 0;
  double velocity = 0;
  double acceleration = 0;
};

class Profile {
 public:
  Profile() = default;

  // From (position, velocity) at time start to target at rest, never faster than
  // vmax nor accelerating harder than amax (both > 0). A start velocity away from
  // the target, or too fast to stop in time, is first braked to rest.
  static Profile plan(double start, double position, double velocity, double target,
                      double vmax, double amax);
  // Braking at amax from (position, velocity) to rest.
  static Profile stop(double start, double position, double velocity, double amax);

  bool empty() const { return segments_.empty(); }
  double end() const { return end_; }
  double target() const { return target_; }
  // State at time t; before the start it is the start state, from end() on the target at rest.
  ProfilePoint at(double t) const;
  // End of the constant-acceleration segment that holds t (end() when t is past it).
  double segmentEnd(double t) const;

 private:
  struct Segment {
    double t0, duration, p0, v0, a;
  };
  void add(double duration, double a);
  void planFrom(double position, double velocity, double target, double vmax, double amax,
                int depth);

  std::vector<Segment> segments_;
  double start_ = 0, end_ = 0, target_ = 0;
  double p_ = 0, v_ = 0;  // state at the end of the segments added so far
};

}  // namespace sim
