// The picking port: a 1 x 1 port in OpenGL's selection mode. It reports the
// size of the view being picked, draws no textures, and keeps the selection
// names on OpenGL's name stack.
#pragma once

#include "CZGraphPort_OGL.h"

class CZGraphPortPicking_OGL : public CZGraphPort_OGL {
 public:
  CZGraphPortPicking_OGL();
  ~CZGraphPortPicking_OGL() override;

  int Init(CZGraphPort_OGL* pShare);
  void Shutdown();
  bool IsInitialised() const { return m_bInitialised; }

  void SetPickRegion(int32_t nWidth, int32_t nHeight);
  // The pick matrix around (x, y) multiplied into the current matrix.
  void MultPickMatrix(double x, double y, double fWidth, double fHeight, const int32_t viewport[4]);
  void BeginSelection(int32_t nBufferSize, uint32_t* pBuffer);
  // The hit count that OpenGL reports (-1 when the buffer overflowed).
  int32_t EndSelection();

  int GetPortKind() override { return kZPortKindPicking; }
  void BeginFrame(void*, bool) override {}
  void EndFrame(bool bPresent) override;
  void Finish() override;
  void Present() override {}
  int Resize(int32_t, int32_t) override { return -1; }
  int32_t GetWidth() override { return m_nPickWidth; }
  int32_t GetHeight() override { return m_nPickHeight; }
  void GetRect(SZPortRect& out) override { out = {0, 0, m_nPickWidth, m_nPickHeight}; }

  int32_t CreateMipmappedTexture(int32_t, int32_t, const uint8_t*, uint32_t, int32_t, bool) override {
    return -1;
  }
  int32_t CreateMipmappedTextureSw(int32_t, int32_t, const uint8_t*, uint32_t, int32_t, bool) override {
    return -1;
  }
  int32_t CreateTexture(int32_t, int32_t, const uint8_t*) override { return -1; }
  int32_t CreateTextureSw(int32_t, int32_t, const uint8_t*) override { return -1; }
  void BindTexture(int32_t) override {}

  void LoadSelectionName(int32_t nName) override;
  void PushSelectionName(int32_t nName) override;
  void PopSelectionName() override;

 private:
  bool m_bInitialised;
  bool m_bSelecting;
  int32_t m_nPickWidth;
  int32_t m_nPickHeight;
};
