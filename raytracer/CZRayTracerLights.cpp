// The ray tracer's lights: the light list built from the viewer's lights and
// emitting shapes, and the photon stage's use of them.
#include "CZRayTracer.h"

void CZRayTracer::FreeLights() {
  m_Lights.clear();
  m_nLightCount = 0;
}

void CZRayTracer::BuildLightList() {
  FreeLights();
}
