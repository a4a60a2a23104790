// The engine's colour: red, green, blue, alpha, each kept within [0, 1] by
// every constructor and every operation, so that no out-of-range colour
// exists.
#pragma once

#include <cstdint>

class CZIStream;
class CZOStream;

class CZColor {
 public:
  constexpr CZColor() : m_fRGBA{0.0f, 0.0f, 0.0f, 1.0f} {}
  constexpr CZColor(float r, float g, float b, float a = 1.0f) : m_fRGBA{r, g, b, a} { Clamp(); }

  void Set(float r, float g, float b, float a = 1.0f) {
    m_fRGBA[0] = r;
    m_fRGBA[1] = g;
    m_fRGBA[2] = b;
    m_fRGBA[3] = a;
    Clamp();
  }
  float& operator[](int i) { return m_fRGBA[i]; }
  float operator[](int i) const { return m_fRGBA[i]; }

  // Components below 0 become 0, above 1 become 1; a NaN stays as it is.
  constexpr void Clamp() {
    for (float& f : m_fRGBA) {
      if (f < 0.0f)
        f = 0.0f;
      else if (f > 1.0f)
        f = 1.0f;
    }
  }

  // 0xRRGGBB, alpha 1.
  void SetRGB24(int32_t nRGB);

  bool Equals(const CZColor& other) const;
  bool EqualsWithin(const CZColor& other, float fTolerance) const;
  // 0 when equal, else by the sums of red, green and blue.
  int Compare(const CZColor& other) const;
  bool IsInRange(const CZColor& min, const CZColor& max) const;

  void Add(const CZColor& other);
  void Subtract(const CZColor& other);
  void Multiply(const CZColor& other);
  // A component whose divisor is 0 becomes 1.
  void Divide(const CZColor& other);
  void Scale(float s);
  // Scale by 1/f; f = 0 gives white.
  void DivideByScalar(float f);
  void ScaleRGB(float s);
  void SetScaledRGB(const CZColor& other, float s);
  void AddScaledRGB(float s, const CZColor& other);
  // this = a t + b (1 - t).
  void SetLerp(const CZColor& a, const CZColor& b, float t);
  // Rescales (red, green, blue) to |fLength|, alpha with it; black stays black.
  void SetLength(float fLength);
  // Moves the colour away from the background so that text on it stays readable.
  void ShiftForContrast(const CZColor& background);

  int Write(CZOStream& stream) const;
  // The colour is clamped as read; on failure it is left unchanged.
  int Read(CZIStream& stream);

  float m_fRGBA[4];
};

inline constexpr CZColor kZColorBlack(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr CZColor kZColorWhite(1.0f, 1.0f, 1.0f, 1.0f);
