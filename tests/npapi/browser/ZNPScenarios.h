// Sessions that every loader's tests play against the dummy plug-in, and readers of the
// dummy's log.
#pragma once

#include <string>
#include <vector>

// Reaches each of the thirteen callbacks once, in the order of the plug-in table.
extern const char* const kZNPAllCallbacksScript;
// The thirteen callbacks' names in that order.
std::vector<std::string> ZNPAllCallbackNames();

// The callback names in a dummy log, in order, a repeat of the line before dropped.
std::vector<std::string> ZNPCallbackNames(const std::string& log);
// The log's lines that begin with a prefix.
std::vector<std::string> ZNPLogLines(const std::string& log, const std::string& prefix);
