// Ties the box parameters of a composite object to everything inside it, so
// that the update graph orders every reader of those parameters after any
// motion or deformation of a member. It computes no box: each evaluation only
// checks whether the membership changed and, if so, rebuilds its lists and
// has the framework re-sort it. It runs after every other processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CZFlexArray.h"
#include "CZProcessor.h"

class CZCompositeObject;
class CZObject;

constexpr int32_t kZClassBBoxUpdater = 115;

class CZBBoxUpdater : public CZProcessor {
  ZDECLARE_CLASS_ID(kZClassBBoxUpdater, CZProcessor)

 public:
  CZBBoxUpdater() = default;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10412; }
  int GetChunkVersion() const override { return 10413; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its composite: the reader refuses it without.
  bool IsPersistent() const override { return m_pComposite != nullptr; }

  // Processor.
  int GetNbInputs() override { return m_MemberStates.GetCount() + m_MemberGeometries.GetCount() + 1; }
  int GetNbOutputs() override { return 3; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 11000; }
  int GetInputPriority(int /*i*/) override { return 1000000; }
  bool IsInput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveInput(CZEntity* pEntity, int32_t nParamID) override;
  int Evaluate() override;

  void Init(CZCompositeObject* pComposite);
  CZCompositeObject* GetComposite() const { return m_pComposite; }
  const CZKSPtrFArray& GetMemberStates() const { return m_MemberStates; }
  const CZGeometryPtrFArray& GetMemberGeometries() const { return m_MemberGeometries; }
  // How many times the lists were built.
  int32_t GetCollectCount() const { return m_nCollects; }

 private:
  // Rebuilds both lists and joins the members' reader lists.
  void CollectMembers();
  void LeaveMembers();
  void Join();
  void Leave();
  // Every member below the composite, depth first in list order, each
  // composite walked once where it is first met; stops when the visitor
  // answers false. Answers whether the walk ran to its end.
  template <class TVisitor>
  bool Walk(TVisitor visitor);
  bool MarkVisited(const CZCompositeObject* pComposite);

  struct tagSZWalkFrame {
    CZCompositeObject* m_pComposite;
    int m_nNext;
  };

  CZCompositeObject* m_pComposite = nullptr;  // not owned; joined as a writer, its state as a reader
  CZKSPtrFArray m_MemberStates;               // each joined as a reader
  CZGeometryPtrFArray m_MemberGeometries;     // each joined as a reader
  int32_t m_nCollects = 0;
  // Scratch of the walks, kept between evaluations.
  std::vector<tagSZWalkFrame> m_Stack;
  std::vector<const CZCompositeObject*> m_Visited;  // open-addressed by pointer
  size_t m_nVisited = 0;
};
