// The subcommands of veltractl. Each takes the common options and its own, runs its
// exchange on the line and gives the exit status (Exit in Session.h).
#pragma once

#include "tools/veltractl/Session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ctl {

enum class Format { Text, Csv, Json };

int RunPorts(const Common &common, Format format);

struct ScanArgs {
    int network = 0;              // 0 one axis (--axis, else 1); 4 or 16 a network search
    std::string preset = "none";  // none, default, tarsis, orvan
    Format format = Format::Text;
};
int RunScan(const Common &common, const ScanArgs &args);

struct SendArgs {
    bool straight = false;
    std::vector<std::string> commands;
    Format format = Format::Text;
};
int RunSend(const Common &common, const SendArgs &args);

struct WatchArgs {
    double rate = 4.0;      // polls a second
    long count = 0;         // 0 until stopped
    bool failFast = false;  // end at the first poll that fails to read a record
    Format format = Format::Text;
    // A set of axes, each polled in turn at every beat (a row each); empty: --axis alone.
    std::vector<uint8_t> axes;
    bool allAxes = false;  // the axes a search of the line finds
};
int RunWatch(const Common &common, const WatchArgs &args);

// FILE may hold "{axis}" (the axis number, for a set of axes); - is standard output.
int RunPull(const Common &common, const std::string &file, Format format);

struct PushArgs {
    std::string file;     // "{axis}" becomes the axis number; - reads standard input
    bool strict = false;  // any warning about the file refuses it
    bool clear = false;
    bool verify = true;
    bool dryRun = false;  // say what would be sent; open nothing, send nothing
    Format format = Format::Text;
};
int RunPush(const Common &common, const PushArgs &args);

int RunDiff(const Common &common, const std::string &file, Format format, bool strict = false);

}  // namespace ctl
