#include "ZGeneratorSupport.h"

int32_t ZClampGeneratorCount(int32_t nValue, int32_t nMin, int32_t nPartner) {
  if (nValue < nMin) return nMin;
  if (nPartner < 1) nPartner = 1;
  int32_t nMax = kZGeneratorFaceBudget / (2 * nPartner);
  return nValue < nMax ? nValue : nMax;
}

void ZClampStoredCounts(int32_t& nCount, int32_t nMin, int32_t& nPartner, int32_t nPartnerMin) {
  nPartner = ZClampGeneratorCount(nPartner, nPartnerMin, nMin);
  nCount = ZClampGeneratorCount(nCount, nMin, nPartner);
}

void ZGenSetQuad(CZMeshSurface* pMesh, int32_t nQuad, int32_t a, int32_t b, int32_t c, int32_t d,
                 bool bReverse) {
  if (bReverse) {
    int32_t t = b;
    b = d;
    d = t;
  }
  pMesh->SetQuadCorner(nQuad, 0, a);
  pMesh->SetQuadCorner(nQuad, 1, b);
  pMesh->SetQuadCorner(nQuad, 2, c);
  pMesh->SetQuadCorner(nQuad, 3, d);
}

void ZGenStripPolygon(CZMeshSurface* pMesh, int32_t nFirst, const int32_t* pPolygon, int32_t n,
                      bool bReverse) {
  if (n < 3) return;
  int32_t a = 0, b = 1, c = 2;
  bool bToggle = true;
  for (int32_t t = 0; t < n - 2; ++t) {
    ZSetTriangleCorners(pMesh, nFirst + t, pPolygon[a], pPolygon[b], pPolygon[c], bReverse);
    if (bToggle) {
      int32_t nNext = a == 0 ? n - 1 : a - 1;
      b = c;
      c = nNext;
    } else {
      int32_t nNext = b + 1;
      a = c;
      c = nNext;
    }
    bToggle = !bToggle;
  }
}
