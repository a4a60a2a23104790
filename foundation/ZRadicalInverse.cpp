#include "ZRadicalInverse.h"

const int32_t kZPrimes[kZPrimeCount] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,  71,  73,
    79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
    191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307,
    311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433};

float ZRadicalInverse(int32_t nIndex, int32_t nBase) {
  // Base 1 would never end the loop and base 0 would divide by zero.
  if (nBase < 2) return 0.0f;
  uint64_t n = static_cast<uint32_t>(nIndex);
  uint64_t b = static_cast<uint64_t>(nBase);
  double dBase = static_cast<double>(nBase);
  double dInv = 1.0 / dBase;
  double w = dInv;
  double dSum = 0.0;
  for (uint64_t k = 0; dSum + w * dBase != dSum; ++k) {
    uint64_t nDigit = (n + k) % b;
    dSum += static_cast<double>(nDigit) * w;
    n /= b;
    w *= dInv;
  }
  return static_cast<float>(dSum);
}
