/*
 * Builds a motion path as consecutive segments of constant acceleration and evaluates it at a
 * given time. Planning runs forward: each added segment starts from the end state of the one
 * before, so the order of the add calls is the order of travel. Lookups then only read the
 * finished segments.
 */
#include "sim/Profile.h"

#include <cmath>

namespace sim {

void Profile::add(double duration, double a)
{
    // Phases that come out empty, such as a cruise of zero length, leave no segment.
    if (duration <= 0)
        return;
    m_segments.push_back({m_end, duration, m_p, m_v, a});
    m_p += m_v * duration + 0.5 * a * duration * duration;
    m_v += a * duration;
    m_end += duration;
}

Profile Profile::plan(double start, double position, double velocity, double target, double vmax, double amax)
{
    Profile p;
    p.m_start = p.m_end = start;
    p.m_p = position;
    p.m_v = velocity;
    p.m_target = target;
    p.planFrom(position, velocity, target, vmax, amax, 0);
    return p;
}

Profile Profile::stop(double start, double position, double velocity, double amax)
{
    Profile p;
    p.m_start = p.m_end = start;
    p.m_p = position;
    p.m_v = velocity;
    p.add(std::fabs(velocity) / amax, velocity > 0 ? -amax : amax);
    // Read only after add, when m_p has become the point of rest.
    p.m_target = p.m_p;
    return p;
}

void Profile::planFrom(double position, double velocity, double target, double vmax, double amax, int depth)
{
    const double d = target - position;
    // With no distance left but some speed, the sign opposes the velocity, so u is negative and
    // the braking branch below runs.
    const double s = d > 0 ? 1.0 : (d < 0 ? -1.0 : (velocity > 0 ? -1.0 : 1.0));
    const double dist = std::fabs(d);
    const double u = velocity * s;  // speed towards the target
    if (dist < 1e-9 && std::fabs(velocity) < 1e-9)
        return;
    // Moving away from the target, or too fast to stop before it: brake to rest first,
    // then plan afresh from where the motor stopped (at most twice).
    if ((u < 0 || u * u / (2 * amax) > dist + 1e-9) && depth < 2) {
        add(std::fabs(velocity) / amax, velocity > 0 ? -amax : amax);
        planFrom(m_p, 0.0, target, vmax, amax, depth + 1);
        return;
    }
    const double vu = std::max(u, 0.0);
    if (vu > vmax) {
        // Faster than allowed (a lower SV during a move): slow down to vmax first.
        const double slow = (vu - vmax) / amax;
        const double slowDist = (vu * vu - vmax * vmax) / (2 * amax);
        const double brakeDist = vmax * vmax / (2 * amax);
        add(slow, -s * amax);
        // From speed 20 with vmax 10, amax 5 and dist 60, slowing takes 30 and braking 10, leaving
        // 20 to cruise in 2 s. The clamp absorbs the 1e-9 tolerance above.
        add(std::max(0.0, dist - slowDist - brakeDist) / vmax, 0);
        add(vmax / amax, -s * amax);
        return;
    }
    const double full = (vmax * vmax - vu * vu) / (2 * amax) + vmax * vmax / (2 * amax);
    if (dist >= full) {
        add((vmax - vu) / amax, s * amax);
        add((dist - full) / vmax, 0);
        add(vmax / amax, -s * amax);
    } else {
        // Too short to reach vmax: speeding up to peak and braking again must cover dist exactly.
        // From rest with amax 5 and dist 5, peak is 5 and each leg covers 2.5.
        const double peak = std::sqrt(amax * dist + vu * vu / 2);
        add((peak - vu) / amax, s * amax);
        add(peak / amax, -s * amax);
    }
}

ProfilePoint Profile::at(double t) const
{
    if (m_segments.empty() || t >= m_end)
        return {m_target, 0, 0};
    if (t <= m_start)
        return {m_segments.front().p0, m_segments.front().v0, m_segments.front().a};
    for (const Segment &g : m_segments) {
        // A time on a boundary belongs to the later segment, as in segmentEnd, so stepping from
        // end to end moves on.
        if (t < g.t0 + g.duration) {
            const double h = t - g.t0;
            return {g.p0 + g.v0 * h + 0.5 * g.a * h * h, g.v0 + g.a * h, g.a};
        }
    }
    return {m_target, 0, 0};
}

double Profile::segmentEnd(double t) const
{
    for (const Segment &g : m_segments)
        if (t < g.t0 + g.duration)
            return g.t0 + g.duration;
    return m_end;
}

}  // namespace sim
