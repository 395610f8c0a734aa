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

class Profile
{
public:
    Profile() = default;

    // From (position, velocity) at time start to target at rest, never faster than
    // vmax nor accelerating harder than amax (both > 0). A start velocity away from
    // the target, or too fast to stop in time, is first braked to rest.
    static Profile plan(double start, double position, double velocity, double target, double vmax, double amax);
    // Braking at amax from (position, velocity) to rest.
    static Profile stop(double start, double position, double velocity, double amax);

    bool empty() const { return m_segments.empty(); }
    double end() const { return m_end; }
    double target() const { return m_target; }
    // State at time t; before the start it is the start state, from end() on the target at rest.
    ProfilePoint at(double t) const;
    // End of the constant-acceleration segment that holds t (end() when t is past it).
    double segmentEnd(double t) const;

private:
    struct Segment {
        double t0, duration, p0, v0, a;
    };
    void add(double duration, double a);
    void planFrom(double position, double velocity, double target, double vmax, double amax, int depth);

    std::vector<Segment> m_segments;
    double m_start = 0, m_end = 0, m_target = 0;
    double m_p = 0, m_v = 0;  // state at the end of the segments added so far
};

}  // namespace sim
