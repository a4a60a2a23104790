// Scrambled radical inverse and the table of prime bases shared by the
// low-discrepancy samplers.
#pragma once

#include <cstdint>

constexpr int kZPrimeCount = 84;
// The first 84 primes, 2 to 433.
extern const int32_t kZPrimes[kZPrimeCount];

// Digit k of the result is the k-th base-b digit of the index plus k (mod b),
// weighed by b^-(k+1); digits go on past the index's last until they no
// longer change the sum, so every result lies in (0, 1). The index is taken
// as unsigned, so a sample counter that wrapped keeps giving valid values; a
// base below 2 gives 0.
float ZRadicalInverse(int32_t nIndex, int32_t nBase);
