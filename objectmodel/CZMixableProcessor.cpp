/*
 * Adds a mix weight to a processor, reachable as a float parameter and stored in the stream after
 * the base data. The blend flag is not streamed, so reading leaves it as it was.
 */
#include "CZMixableProcessor.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"

uint32_t CZMixableProcessor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamMixWeight) return kZValueFloat;
  return CZProcessor::GetParamType(nParamID);
}

float CZMixableProcessor::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamMixWeight) return m_fMixWeight;
  return CZProcessor::GetParamFloat(nParamID, nSpace);
}

void CZMixableProcessor::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamMixWeight) {
    m_fMixWeight = fValue;
    return;
  }
  CZProcessor::SetParamFloat(nParamID, nSpace, fValue);
}

int CZMixableProcessor::WriteData(CZOStream& stream) {
  int nResult = CZProcessor::WriteData(stream);
  // A negative base result is passed on and the weight is not written.
  if (nResult < 0) return nResult;
  return stream.WriteFloat(m_fMixWeight);
}

int CZMixableProcessor::ReadData(CZIStream& stream) {
  // The base part comes first, matching WriteData; another order would misread the stream.
  int nResult = CZProcessor::ReadData(stream);
  if (nResult < 0) return nResult;
  return stream.ReadFloat(m_fMixWeight);
}
