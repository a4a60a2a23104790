// Installs the ray tracer's factory, so that a viewer manager answers a
// configured ray tracer for each viewer that asks. The player calls it after
// the viewer services; ZStopRayTracerServices puts back what was there before.
#pragma once

void ZStartRayTracerServices();
void ZStopRayTracerServices();
