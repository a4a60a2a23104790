// A small world for the sensor tests: a framework interface with a cursor
// state, a clock and key modifiers, one behaviour holding logging actions,
// and helpers that give real sensors their ports and triggers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZSensor.h"
#include "ZInteractionTestDoubles.h"

// Starts on "on" and stops on "off": every edge reaches the action.
class CZEdgeAction : public CZRecAction {
 public:
  CZEdgeAction(ZEventLog* pLog, const char* szName) : CZRecAction(pLog, szName) {}
  bool IsEdgeModeAllowed(int32_t) override { return true; }
  bool IsStopKindAllowed(int32_t) override { return true; }
  int32_t GetDefaultEdgeMode() override { return 0; }
  int32_t GetDefaultStopKind() override { return 2; }
};

// Declare the sensors after the world: a sensor going first takes its
// triggers off the actions.
class CZSensorWorld {
 public:
  CZEdgeAction* AddAction(const char* szName) {
    m_Actions.emplace_back(new CZEdgeAction(&m_Log, szName));
    m_Actions.back()->SetUniverseMgr(&m_Universe);
    m_Behavior.AddAction(m_Actions.back().get());
    return m_Actions.back().get();
  }
  // The sensor joins the behaviour with the given number of ports.
  void Adopt(CZSensor* pSensor, int nPorts) {
    pSensor->SetUniverseMgr(&m_Universe);
    m_Behavior.AddSensor(pSensor);
    for (int i = 0; i < nPorts; ++i) pSensor->AddEventPort(("port" + std::to_string(i)).c_str());
    m_Sensors.push_back(pSensor);
  }
  CZActionTrigger* Bind(CZSensor* pSensor, int nPort, CZAction* pAction, int32_t nFilter = 0) {
    CZActionTrigger* pTrigger = pSensor->BindAction(pAction, nPort);
    if (pTrigger) pTrigger->SetParamLong(kZParamTriggerFilter, 0, nFilter);
    return pTrigger;
  }

  ZEventLog m_Log;
  CZEventUniverse m_Universe;
  CZBehavior m_Behavior;
  std::vector<std::unique_ptr<CZEdgeAction>> m_Actions;
  std::vector<CZSensor*> m_Sensors;  // not owned
};
