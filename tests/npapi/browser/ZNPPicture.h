// Writes pixels read back from an element as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 7 when the file was written, else -1.
int ZNPWritePNG(const std::string& path, const std::vector<uint8_t>& rgba, int32_t nWidth, int32_t nHeight);
