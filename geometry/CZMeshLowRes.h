// A plain mesh made by the factory as a placeholder: the working copy written
// in place of a mesh whose data loads in the second phase. It is created for
// the factory id 34 but answers the mesh surface's class id and kinds, so that
// it is written and read back as a plain mesh.
#pragma once

#include "CZMeshSurface.h"

class CZMeshLowRes : public CZMeshSurface {
 public:
  ~CZMeshLowRes() override;
};
