// A plain mesh made by the factory as a placeholder: the working copy written
// in place of a mesh whose data loads in the second phase.
#pragma once

#include "CZMeshSurface.h"

class CZMeshLowRes : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshLowRes, CZMeshSurface)
};
