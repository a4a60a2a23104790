#include "CZShader.h"
#include "CZWireframeShader.h"

CZShader* ZCreateShader(int32_t nType, IZUniverseMgr* pFramework) {
  CZShader* pShader = nullptr;
  switch (nType) {
    case kZShaderWireframe:
      pShader = new CZWireframeShader();
      break;
    default:
      return nullptr;
  }
  pShader->SetFramework(pFramework);
  return pShader;
}
