#include "ZRadicalInverse.h"

const int32_t kZPrimes[kZPrimeCount] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,  71,  73,
    79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
    191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307,
    311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433};

namespace {

// Small bases, which the samplers draw most: the index's own digits one by
// one, then the tail of digits k mod b at once. From digit m on the tail is
// b^-m x T(m mod b), T(r) the sum over j of ((r + j) mod b) b^-(j+1).
template <uint32_t b>
float SmallBaseInverse(uint32_t n) {
  struct SZTails {
    double m_dTail[b];
    SZTails() {
      for (uint32_t r = 0; r < b; ++r) {
        double dSum = 0.0, w = 1.0 / b;
        for (uint32_t j = 0; j < 64; ++j, w /= b) dSum += static_cast<double>((r + j) % b) * w;
        m_dTail[r] = dSum;
      }
    }
  };
  static const SZTails tails;
  const double dInv = 1.0 / b;
  double w = 1.0, dSum = 0.0;
  uint32_t nK = 0;  // k mod b
  while (n != 0) {
    uint32_t nDigit = n % b + nK;
    if (nDigit >= b) nDigit -= b;
    n /= b;
    w *= dInv;
    dSum += static_cast<double>(nDigit) * w;
    if (++nK == b) nK = 0;
  }
  return static_cast<float>(dSum + w * tails.m_dTail[nK]);
}

}  // namespace

float ZRadicalInverse(int32_t nIndex, int32_t nBase) {
  switch (nBase) {
    case 2:
      return SmallBaseInverse<2>(static_cast<uint32_t>(nIndex));
    case 3:
      return SmallBaseInverse<3>(static_cast<uint32_t>(nIndex));
    case 5:
      return SmallBaseInverse<5>(static_cast<uint32_t>(nIndex));
    case 7:
      return SmallBaseInverse<7>(static_cast<uint32_t>(nIndex));
    default:
      break;
  }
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
