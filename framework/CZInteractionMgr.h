// The interaction manager of one framework. Only the binding and the answers
// the framework gives through its interface are here so far; selection,
// manipulators, sensors by class and delayed triggers come later.
// The default behaviour takes the actions and sensors that have none.
#pragma once

class CZ3DCursor;
class CZActionTrigger;
class CZBehavior;
class CZFramework;
class CZObject;

class CZInteractionMgr {
 public:
  CZInteractionMgr() : m_pFramework(nullptr), m_pDefaultBehavior(nullptr), m_bUserInteractions(false) {}

  void Bind(CZFramework* pFramework) { m_pFramework = pFramework; }
  void Clear() {
    m_bUserInteractions = false;
    m_pDefaultBehavior = nullptr;
    m_pFramework = nullptr;
  }
  void StartUserInteractions() { m_bUserInteractions = true; }
  void StopUserInteractions() { m_bUserInteractions = false; }
  bool AreUserInteractionsOn() const { return m_bUserInteractions; }

  CZ3DCursor* Get3DCursor() const { return nullptr; }
  CZBehavior* GetDefaultBehavior() const { return m_pDefaultBehavior; }
  void SetDefaultBehavior(CZBehavior* pBehavior) { m_pDefaultBehavior = pBehavior; }
  bool HasObjectBeenManipulated(CZObject* /*pObject*/) const { return false; }
  void ScheduleTrigger(CZActionTrigger* /*pTrigger*/, bool /*bOn*/, float /*fDelaySeconds*/) {}
  CZFramework* GetFramework() const { return m_pFramework; }

 private:
  CZFramework* m_pFramework;       // not owned
  CZBehavior* m_pDefaultBehavior;  // not owned; a world's behaviour
  bool m_bUserInteractions;
};
