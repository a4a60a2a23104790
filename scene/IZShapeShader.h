// What a shape needs of the shaders it holds. A shape keeps one shader per
// linked camera, but the shaders live in the render library above this one:
// the shape reaches them only through this interface, which every shader
// (CZShader) implements. The viewer manager creates, replaces and deletes
// them; the shape never owns one.
#pragma once

class CZGeometry;
class CZShader;
class CZShape;
class IZGraphPort3D;
struct tagSZDisplayOptions;

class IZShapeShader {
 public:
  // The shader itself, for the render library's own use.
  virtual CZShader* AsShader() = 0;
  // Points the shader at the geometry it draws and sets all its change flags,
  // so that the next preparation rebuilds everything.
  virtual void BindToGeometry(CZGeometry* pGeometry) = 0;
  // Prepares the shader's cached data for the shape, then draws it.
  virtual void RenderShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) = 0;

 protected:
  // Not deleted through the interface.
  ~IZShapeShader() {}
};
