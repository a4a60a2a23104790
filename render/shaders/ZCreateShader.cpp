/*
 * Turns a shader type into a new shader that already has its framework set; an unlisted type gives
 * null with nothing allocated. Both flat toon types share one class, told apart by a constructor
 * flag.
 */
#include "CZFlatToonShader.h"
#include "CZGouraudShader_HW.h"
#include "CZShader.h"
#include "CZToonShader.h"
#include "CZWireframeShader.h"

CZShader* ZCreateShader(int32_t nType, IZUniverseMgr* pFramework) {
  CZShader* pShader = nullptr;
  switch (nType) {
    case kZShaderWireframe:
      pShader = new CZWireframeShader();
      break;
    case kZShaderGouraud:
      pShader = new CZGouraudShader_HW();
      break;
    case kZShaderToon:
      pShader = new CZToonShader();
      break;
    case kZShaderFlatToon:
    case kZShaderFlatToonWhite:
      pShader = new CZFlatToonShader(nType == kZShaderFlatToonWhite);
      break;
    default:
      return nullptr;
  }
  pShader->SetFramework(pFramework);
  return pShader;
}
