// The address of a stream file the command-line player plays, so that pictures
// and media the stream names by file name open from the stream's own folder
// (and only there).
#pragma once

#include <string>

// "file://" and the absolute, normalised path, percent-encoded; "" when the
// path cannot be made absolute.
std::string ZLocalStreamURL(const char* szPath);
