// Probe mode: the listing of a file's tracks in the form the library reads
// (a banner, then per track "Track ID:", "Stream type:", "Stream ID:",
// "Stream info:", "Stream lang:" and "Stream delay:" lines).
#pragma once

#include <cstdio>
#include <string>

namespace probe {

// Prints the listing of `path` to `out`. On failure prints a line beginning
// "Error: " to `out`, the message to `err`, and returns non-zero.
int listTracks(const std::string& path, std::FILE* out, std::FILE* err);

} // namespace probe
