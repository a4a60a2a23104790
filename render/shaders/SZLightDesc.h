// The light description that the viewer (up to 8 per frame) and the ray
// tracer build before rendering, from lights and from light-emitting shapes,
// and its conversion into the graph port's light record for an emitter.
// The two exports fill it from a light and from an emitting shape; they live
// with the record because the scene content sits below the render library.
#pragma once

#include <cstdint>

#include "CZVector3.h"

class CZCamera;
class CZLight;
class CZShape;
struct tagSZPortLight;

struct tagSZLightDesc {
  CZLight* m_pLight = nullptr;  // null for a light-emitting shape; not owned
  uint8_t m_bDirectional = 0;
  uint8_t m_bPositional = 0;  // point or spot light; an emitter: a closed surface
  uint8_t m_bSpot = 0;        // spot light; an emitter: an open or planar surface
  float m_fCosHalfCone = 0.0f;
  float m_fSpotExponent = 0.0f;  // GL units (0 to 128); 1/128 for a planar emitter
  float m_fSourceRadius = 0.0f;  // emitting disc for the ray tracer's soft shadows
  float m_fRange = 0.0f;         // 1 directional; the radius; an emitter's emission range
  CZVector3 m_Position;          // positional only
  CZVector3 m_CameraPosition;    // the same point in the camera's local space
  CZVector3 m_Direction;         // unit emission direction, global space
  CZVector3 m_CameraDirection;   // the same in the camera's local space, unit
  float m_Ambient[3] = {0.0f, 0.0f, 0.0f};
  float m_Diffuse[3] = {0.0f, 0.0f, 0.0f};
  float m_Specular[3] = {0.0f, 0.0f, 0.0f};
};
typedef tagSZLightDesc SZLightDesc;

// From a light: its kind, unclamped effective colours, its source radius (the
// default when the light's is 0), the spot cone and exponent, and position and
// direction in global and in the camera's space. A null camera leaves the
// camera fields as they were.
void ZExportLightDesc(CZLight* pLight, CZCamera* pCamera, float fDefaultSourceRadius, SZLightDesc& out);
// From a light-emitting shape, inside a read access on its geometry (the
// export opens one): a closed surface is positional, an open or planar one a
// spot with a cone of 180 degrees (cosine falloff when planar).
void ZExportShapeLightDesc(CZShape* pShape, CZCamera* pCamera, float fSourceRadius, SZLightDesc& out);
// The graph port's light record for an emitter's description: one colour for
// all three terms, intensity down to 10 % at three times the range.
void ZFillLightRecordFromDesc(const SZLightDesc& desc, tagSZPortLight& out);
