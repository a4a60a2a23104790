/*
 * SetShape only records a resource number; Show loads and applies it, switching the current
 * resource file around the lookup.
 */
#include "CZMacCursor.h"

#include "ZMacFrameworks.h"

namespace {
int16_t s_nSavedResourceFile = 0;
}

void ZSetSavedResourceFile(int16_t nRefNum) {
  s_nSavedResourceFile = nRefNum;
}

int16_t ZGetSavedResourceFile() {
  return s_nSavedResourceFile;
}

void CZMacCursor::SetShape(int32_t nShape) {
  // This runs for shapes from 20 on too, after which previous and current are equal.
  m_nPrevious = m_nResource;
  if (nShape < 20) m_nResource = CZMouseState::CursorResourceOf(nShape);
}

void CZMacCursor::Show() {
  if (m_nResource == 0 || s_nSavedResourceFile == 0) {
    InitCursor();
    return;
  }
  const SInt16 nPrevious = CurResFile();
  UseResFile(s_nSavedResourceFile);
  CursHandle hCursor = GetCursor(static_cast<int16_t>(m_nResource));
  if (hCursor && *hCursor) {
    SetCursor(*hCursor);
  } else {
    m_nResource = 0;
    InitCursor();
  }
  UseResFile(nPrevious);
}
