// The planar contact search between a footprint polygon (the "own" polygon:
// four corners or a single point) and a contour it must stay inside or
// outside of. Both lie in the XY plane and are closed; the push it finds
// moves the own polygon no further than onto the contour, so that the two
// outlines end touching. Used by the contour constraint every evaluation and
// by snapping and placement directly.
#pragma once

#include <cstdint>

#include "CZVector3.h"

struct tagSZContourContact {
  tagSZContourContact() = default;
  ~tagSZContourContact() { Free(); }
  tagSZContourContact(const tagSZContourContact&) = delete;
  tagSZContourContact& operator=(const tagSZContourContact&) = delete;

  // The push (z always 0) that brings the own polygon to the contour's wanted
  // side. The own size is the object's largest extent (0 for a point); own
  // polygons of more than 8 points get one step, smaller ones up to 4.
  void ComputePush(const CZVector3* pOwn, int32_t nOwn, float fOwnSize, const CZVector3* pContour,
                   int32_t nContour, CZVector3& push);
  void SetKeepInside(bool bKeepInside) { m_bKeepInside = bKeepInside; }
  bool GetKeepInside() const { return m_bKeepInside; }
  // Keeps the arrays and the flag: every search works from its points alone.
  void Reset() {}
  void Free();

  int32_t GetOwnCount() const { return m_nOwnCount; }
  int32_t GetContourCount() const { return m_nContourCount; }
  // Changes each time the per-vertex arrays are reallocated.
  uint32_t GetAllocationCount() const { return m_nAllocations; }

 private:
  // One search step from the given points; bSettled when neither polygon's
  // vertices violate and their edges do not cross.
  void SolveStep(const CZVector3* pOwn, int32_t nOwn, float fOwnSize, const CZVector3* pContour,
                 int32_t nContour, CZVector3& step, bool& bSettled);
  // Status of every vertex against the other polygon and the edge points;
  // answers whether every own vertex violates.
  bool Classify(const CZVector3* pOwn, int32_t nOwn, const CZVector3* pContour, int32_t nContour);
  void Resize(int32_t nOwn, int32_t nContour);
  bool OwnViolates(int32_t i) const;
  bool ContourViolates(int32_t j) const { return m_pContourStatus[j] == 0; }
  bool GetOwnVertexDirection(int32_t k, const CZVector3& v, CZVector3& out) const;
  bool GetContourVertexDirection(int32_t k, const CZVector3& v, CZVector3& out) const;

  bool m_bKeepInside = false;
  int32_t m_nOwnCount = 0;
  uint8_t* m_pOwnStatus = nullptr;        // owned
  CZVector3* m_pOwnEdgePoints = nullptr;  // owned
  int32_t m_nContourCount = 0;
  uint8_t* m_pContourStatus = nullptr;        // owned
  CZVector3* m_pContourEdgePoints = nullptr;  // owned
  uint32_t m_nAllocations = 0;
};
typedef tagSZContourContact SZContourContact;
