/*
 * Enters a leaf object in a property's owner list.
 */
#include "CZUnitObject.h"

#include "CZProperty.h"

void CZUnitObject::AttachToProperty(CZProperty* pProperty) {
  // A null property is ignored.
  if (pProperty) pProperty->AddOwner(this);
}
