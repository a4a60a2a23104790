/*
 * Start saves the material's colour and sets the shift colour; Stop writes the saved one back.
 * SetMaterial pairs the pointer with the writer registration, and without a material both calls do
 * nothing.
 */
#include "CZColorShiftAction.h"

#include "CZMaterial.h"

CZColorShiftAction::CZColorShiftAction()
    : m_pMaterial(nullptr), m_ShiftColor(0.2f, 0.2f, 0.2f, 1.0f), m_SavedColor(0.2f, 0.2f, 0.2f, 1.0f) {}

CZColorShiftAction::~CZColorShiftAction() {
  if (m_pMaterial) UnregisterAsWriter(m_pMaterial);
}

void CZColorShiftAction::Reset() {
  SetMaterial(nullptr);
  CZAction::Reset();
}

void CZColorShiftAction::SetMaterial(CZMaterial* pMaterial) {
  if (m_pMaterial) UnregisterAsWriter(m_pMaterial);
  m_pMaterial = pMaterial;
  if (m_pMaterial) RegisterAsWriter(m_pMaterial);
}

CZEntity* CZColorShiftAction::GetData(int /*i*/) {
  return m_pMaterial;
}

void CZColorShiftAction::Start(float /*fLateness*/) {
  if (!m_pMaterial) return;
  // Read before the shift overwrites the main colour; with alternate colours the diffuse colour is
  // saved instead.
  m_SavedColor =
      m_pMaterial->IsAlternateColors() ? m_pMaterial->GetDiffuseColor() : m_pMaterial->GetMainColor();
  m_pMaterial->SetMainColor(m_ShiftColor);
}

void CZColorShiftAction::Stop() {
  if (m_pMaterial) m_pMaterial->SetMainColor(m_SavedColor);
}
