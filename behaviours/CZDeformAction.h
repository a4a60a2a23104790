// The base of the actions that deform a shape while they run: a deformer made
// for the shape on Start relaxes after Stop and is removed once fully
// released. A shared geometry gets a copy geometry in front of the deformer.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "IZUniverseEventHandler.h"
#include "SZEntityAddr.h"

class CZShape;
class IZGeomModifier;

class CZDeformAction : public CZAction, public IZUniverseEventHandler {
 public:
  ~CZDeformAction() override;
  CZDeformAction(const CZDeformAction&) = delete;
  CZDeformAction& operator=(const CZDeformAction&) = delete;

  void Reset() override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its shape: the reader refuses it without.
  bool IsPersistent() const override { return m_pShape != nullptr; }
  int ReadReferences(CZIStream& stream) override;

  void Stop() override;
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode == 2; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultEdgeMode() override { return 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }

  // The deformer's end event finishes the release; a null entity finishes too.
  void OnUniverseEvent(CZEntity* pEntity) override;

  // Binding in code (what reading the references does).
  void SetShape(CZShape* pShape);
  CZShape* GetShape() const { return m_pShape; }
  IZGeomModifier* GetDeformer() const;
  bool IsReleasing() const { return m_bReleasing; }

 protected:
  // nDeformerClass: the class of the deformer the action makes.
  explicit CZDeformAction(int32_t nDeformerClass);

  void Finish();
  void RemoveHandler();

  CZShape* m_pShape = nullptr;  // not owned; the action is its writer
  SZEntityAddr m_Deformer;      // the deformer, made and deleted through the framework
  bool m_bReleasing = false;
  bool m_bHandler = false;
  float m_fReleaseRate = 0.5f;

 private:
  const int32_t m_nDeformerClass;
};
