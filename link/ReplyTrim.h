// Shortening of numeric replies for display: "V:+0000006000" -> "V:6000".
#pragma once

#include <string>

// Drops the zeros after '+' (stopping once the text has just become 4 characters
// long, so an all-zero value keeps one "0"), then every '+', then the zeros after '-'.
std::string TrimReply(std::string s);
