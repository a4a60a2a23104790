// Brackets one access to a geometry for the length of a scope, so that every
// BeginAccess meets its EndAccess on every return path.
#pragma once

#include <cstdint>

#include "CZGeometry.h"

class CZGeometryAccess {
 public:
  CZGeometryAccess(CZGeometry* pGeometry, uint32_t nWord) : m_pGeometry(pGeometry) {
    m_pGeometry->BeginAccess(nWord);
  }
  ~CZGeometryAccess() { m_pGeometry->EndAccess(); }
  CZGeometryAccess(const CZGeometryAccess&) = delete;
  CZGeometryAccess& operator=(const CZGeometryAccess&) = delete;

 private:
  CZGeometry* m_pGeometry;
};

// An access whose opener declares each vertex position it writes
// (CZGeometry::DeclarePositionWritten).
class CZDeclaredWriteAccess {
 public:
  CZDeclaredWriteAccess(CZGeometry* pGeometry, uint32_t nWord) : m_pGeometry(pGeometry) {
    m_pGeometry->BeginDeclaredAccess(nWord);
  }
  ~CZDeclaredWriteAccess() { m_pGeometry->EndAccess(); }
  CZDeclaredWriteAccess(const CZDeclaredWriteAccess&) = delete;
  CZDeclaredWriteAccess& operator=(const CZDeclaredWriteAccess&) = delete;

 private:
  CZGeometry* m_pGeometry;
};
