/*
 * Turns removal notices into log lines and streams a test entity's optional address record after
 * its base references.
 */
#include "ZObjectModelTestTypes.h"

#include "CZIStream.h"
#include "CZOStream.h"

// Tag "P", id 7, index 2 and a whole removal give "P:7:2:1".
std::string ZDescribeNotice(const std::string& tag, const SZEntityAddr& addr, bool bWhole) {
  return tag + ":" + std::to_string(addr.m_nParamID) + ":" + std::to_string(addr.m_nIndex) + ":" +
         (bWhole ? "1" : "0");
}

void CZTestProcessor::OnIndexedParamRemoved(SZEntityAddr& addr, bool bWhole) {
  if (m_pLog) m_pLog->push_back(ZDescribeNotice(m_Tag, addr, bWhole));
  // Sampled during the notice, so a test can tell whether the watched record was still linked at
  // that moment.
  if (m_pWatch) m_bWatchLinkedWhenTold = m_pWatch->IsLinked();
  if (m_pLeaveReaderOf) m_pLeaveReaderOf->RemoveReaderProcessor(this);
}

void CZTestAction::OnIndexedParamRemoved(SZEntityAddr& addr, bool bWhole) {
  if (m_pLog) m_pLog->push_back(ZDescribeNotice(m_Tag, addr, bWhole));
}

void CZTestSensor::OnIndexedParamRemoved(SZEntityAddr& addr, bool bWhole) {
  if (m_pLog) m_pLog->push_back(ZDescribeNotice(m_Tag, addr, bWhole));
  if (m_pLeave) m_pLeave->RemoveSensor(this);
}

int CZTestEntity::WriteReferences(CZOStream& stream) {
  int nResult = CZIOEntity::WriteReferences(stream);
  // Without the flag no bytes are added, so the reading entity needs the same flag setting as the
  // writing one.
  if (nResult < 0 || !m_bWithReference) return nResult;
  return m_Ref.Write(stream, GetUniverseMgr());
}

int CZTestEntity::ReadReferences(CZIStream& stream) {
  int nResult = CZIOEntity::ReadReferences(stream);
  if (nResult < 0 || !m_bWithReference) return nResult;
  return m_Ref.Read(stream, GetUniverseMgr());
}
