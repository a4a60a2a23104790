// How the viewer manager gets its picker: the picking viewers install a
// factory; without one the manager has no picker and every pick finds nothing.
#pragma once

class CZFramework;
class CZPicker;
class CZViewerMgr;

class IZPickerFactory {
 public:
  virtual ~IZPickerFactory() {}
  // A picker bound to the framework and the manager (it creates its picking
  // port through the manager), or null.
  virtual CZPicker* CreatePicker(CZFramework* pFramework, CZViewerMgr* pViewerMgr) = 0;
  // Gives the picker's port back and deletes it.
  virtual void DeletePicker(CZPicker* pPicker) = 0;
};

// Installs the factory (null uninstalls); returns the previous one.
IZPickerFactory* ZSetPickerFactory(IZPickerFactory* pFactory);
IZPickerFactory* ZGetPickerFactory();
