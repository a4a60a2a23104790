#include "ZRadicalInverse.h"

const int32_t kZPrimes[kZPrimeCount] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,  71,  73,
    79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
    191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307,
    311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433};

float ZRadicalInverse(int32_t nIndex, int32_t nBase) {
  // Base 1 would never end the loop and base 0 would divide by zero.
  if (nBase < 2) return 0.0f;
  uint32_t n = static_cast<uint32_t>(nIndex);
  const uint32_t b = static_cast<uint32_t>(nBase);
  double dBase = static_cast<double>(nBase);
  double dInv = 1.0 / dBase;
  double w = dInv;
  double dSum = 0.0;
  // Digit k is (index digit + k) mod b. Past the index's last digit only
  // k mod b is left, kept as a counter: the tail, which is most of the
  // loop, then divides nothing. The sums are those of the plain form.
  uint32_t nK = 0;  // k mod b
  while (dSum + w * dBase != dSum) {
    uint32_t nDigit = nK;
    if (n != 0) {
      nDigit += n % b;
      if (nDigit >= b) nDigit -= b;
      n /= b;
    }
    dSum += static_cast<double>(nDigit) * w;
    w *= dInv;
    if (++nK == b) nK = 0;
  }
  return static_cast<float>(dSum);
}
