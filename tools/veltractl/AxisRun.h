// A subcommand run on the axes that --axis names: one axis, none, or a set ("1-3,7",
// "all") with one result per axis. On one line the axes go one after the other, each
// exchange whole with its pauses, the line held for all of them.
#pragma once

#include "exchange/AxisSet.h"
#include "tools/veltractl/Session.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ctl {

// A subcommand's JSON document. Printed at once, or kept by RunOnAxes to go into the
// axis's result (or an error object) when it is not a stream of rows.
void EmitJson(const nlohmann::json &value);

struct AxisRunOptions {
    bool json = false;      // --json: results and errors as JSON on standard output
    bool streams = false;   // the subcommand prints rows as they come (watch): never kept
    bool needsLine = true;  // false for what sends nothing (a dry run): no port is opened
};
using AxisCommand = std::function<int(const Common &)>;

// Runs `command` once with `common.axis` set to each axis of `set` and gives the worst
// status (the highest). One axis named alone (or none) keeps the one-axis output: the
// subcommand's own text and JSON; with --json a failure (status 2 and up) prints
// {"status", "port", "cause"} (and "result" when the subcommand had a document).
// A set prints each line of text output behind the axis number and a blank, and with
// --json one array of {"axis", "status", "result", and "port" and "cause" on failure}.
// "all" searches the whole line first (no preset) and takes the axes that answered.
int RunOnAxes(const Common &common, const exchange::AxisSet &set, const AxisRunOptions &options,
              const AxisCommand &command);

// Runs RunOnAxes on each of `ports` at once, each line on a thread of its own with its
// own port, Line and session, and gives the worst status. Each line's output is kept
// until every line has ended and then printed in the order of `ports`: each line of
// text behind the port as given and a blank; with --json one array of {"port",
// "status", "result"}, the result being what that line alone would have printed (its
// documents as an array when there are several). Messages on standard error carry the
// port as they happen.
int RunOnPorts(const Common &common, const std::vector<std::string> &ports, const exchange::AxisSet &set,
               const AxisRunOptions &options, const AxisCommand &command);

// The axes of "all" on the open line: a search of axes 16 to 1, as START's "Network,
// scan 1 to 16" with no preset, lowest first. None, after saying why and with the status
// to exit with, when the search failed or found nothing.
std::optional<std::vector<uint8_t>> SearchWholeLine(Session &line, int &status);

// FILE for axis n: "{axis}" in it becomes the axis number, so that a set of axes reads
// or writes a file of its own for each ("stage{axis}.vmf").
std::string PathForAxis(const std::string &file, int axis);

}  // namespace ctl
