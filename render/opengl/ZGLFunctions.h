// Every OpenGL entry point the ports call, as a table filled through the context
// provider's lookup. Nothing is linked by name: a platform's GL library may
// export only OpenGL 1.1 (Windows), or several GL libraries may live in one
// process (EGL and OSMesa here), and each context gets the entry points of its
// own provider.
#pragma once

#include "ZGL.h"

// Two macro lists describe the GL entry points as return type, name and parameter list, and the
// table struct is generated from them, so a signature is written down in one place. SZGLFunctions
// expands both lists into function pointers that start as null. A caller fills the table once with
// Load and from then on calls GL through its members. Load succeeds only when the first list is
// resolved, while an entry of the second list may stay null and has to be tested before a call.
// The provider is only declared here because Load takes no more than a pointer to it.
class IZGLContextProvider;

// X(return type, name without the gl prefix, parameter list)
#define QV_GL_FUNCTIONS(X)                                                                                   \
  X(void, Enable, (GLenum cap))                                                                              \
  X(void, Disable, (GLenum cap))                                                                             \
  X(void, GetIntegerv, (GLenum pname, GLint * params))                                                       \
  X(void, GetFloatv, (GLenum pname, GLfloat * params))                                                       \
  X(const GLubyte*, GetString, (GLenum name))                                                                \
  X(GLenum, GetError, (void))                                                                                \
  X(void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                                      \
  X(void, ClearDepth, (GLclampd depth))                                                                      \
  X(void, Clear, (GLbitfield mask))                                                                          \
  X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                                 \
  X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))                                                \
  X(void, Flush, (void))                                                                                     \
  X(void, Finish, (void))                                                                                    \
  X(void, LightModeli, (GLenum pname, GLint param))                                                          \
  X(void, LightModelfv, (GLenum pname, const GLfloat* params))                                               \
  X(void, ShadeModel, (GLenum mode))                                                                         \
  X(void, PointSize, (GLfloat size))                                                                         \
  X(void, LineWidth, (GLfloat width))                                                                        \
  X(void, Hint, (GLenum target, GLenum mode))                                                                \
  X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                                       \
  X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                                   \
  X(void, DepthMask, (GLboolean flag))                                                                       \
  X(void, DepthFunc, (GLenum func))                                                                          \
  X(void, PolygonMode, (GLenum face, GLenum mode))                                                           \
  X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                                    \
  X(void, FrontFace, (GLenum mode))                                                                          \
  X(void, RasterPos3f, (GLfloat x, GLfloat y, GLfloat z))                                                    \
  X(void, Bitmap,                                                                                            \
    (GLsizei w, GLsizei h, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove, const GLubyte* bits)) \
  X(void, DrawPixels, (GLsizei w, GLsizei h, GLenum format, GLenum type, const GLvoid* pixels))              \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid * pixels)) \
  X(void, PixelStorei, (GLenum pname, GLint param))                                                          \
  X(void, Begin, (GLenum mode))                                                                              \
  X(void, End, (void))                                                                                       \
  X(void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                             \
  X(void, Color4fv, (const GLfloat* v))                                                                      \
  X(void, Normal3f, (GLfloat x, GLfloat y, GLfloat z))                                                       \
  X(void, TexCoord2f, (GLfloat s, GLfloat t))                                                                \
  X(void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z))                                                       \
  X(void, Vertex3fv, (const GLfloat* v))                                                                     \
  X(void, EnableClientState, (GLenum array))                                                                 \
  X(void, DisableClientState, (GLenum array))                                                                \
  X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr))                       \
  X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr))                        \
  X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr))                     \
  X(void, InterleavedArrays, (GLenum format, GLsizei stride, const GLvoid* pointer))                         \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                             \
  X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices))                    \
  X(GLuint, GenLists, (GLsizei range))                                                                       \
  X(void, DeleteLists, (GLuint list, GLsizei range))                                                         \
  X(void, NewList, (GLuint list, GLenum mode))                                                               \
  X(void, EndList, (void))                                                                                   \
  X(void, CallList, (GLuint list))                                                                           \
  X(void, Lightfv, (GLenum light, GLenum pname, const GLfloat* params))                                      \
  X(void, Lightf, (GLenum light, GLenum pname, GLfloat param))                                               \
  X(void, Materialfv, (GLenum face, GLenum pname, const GLfloat* params))                                    \
  X(void, Materialf, (GLenum face, GLenum pname, GLfloat param))                                             \
  X(void, ColorMaterial, (GLenum face, GLenum mode))                                                         \
  X(void, GenTextures, (GLsizei n, GLuint * textures))                                                       \
  X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                               \
  X(void, BindTexture, (GLenum target, GLuint texture))                                                      \
  X(void, TexImage2D,                                                                                        \
    (GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format,    \
     GLenum type, const GLvoid* pixels))                                                                     \
  X(void, GetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params))                \
  X(void, TexEnvi, (GLenum target, GLenum pname, GLint param))                                               \
  X(void, TexEnvfv, (GLenum target, GLenum pname, const GLfloat* params))                                    \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                         \
  X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param))                                       \
  X(void, TexParameterfv, (GLenum target, GLenum pname, const GLfloat* params))                              \
  X(void, TexGeni, (GLenum coord, GLenum pname, GLint param))                                                \
  X(void, MatrixMode, (GLenum mode))                                                                         \
  X(void, LoadIdentity, (void))                                                                              \
  X(void, LoadMatrixf, (const GLfloat* m))                                                                   \
  X(void, Accum, (GLenum op, GLfloat value))                                                                 \
  X(void, SelectBuffer, (GLsizei size, GLuint * buffer))                                                     \
  X(GLint, RenderMode, (GLenum mode))                                                                        \
  X(void, InitNames, (void))                                                                                 \
  X(void, LoadName, (GLuint name))                                                                           \
  X(void, PushName, (GLuint name))                                                                           \
  X(void, PopName, (void))

// Entry points beyond OpenGL 1.1: may be missing; callers check.
#define QV_GL_OPTIONAL_FUNCTIONS(X) X(void, ActiveTexture, (GLenum texture))

// One pointer per list entry. The members start as null, so a call made before Load goes through a
// null pointer. The pointer types carry GLAPIENTRY because caller and driver must agree on the
// calling convention; on 32-bit Windows a mismatch upsets the stack. Leaving the gl prefix off
// keeps the members apart from the functions and macros the GL headers declare. To add an entry
// point, add one X row with the exact GL signature: a pointer looked up by name brings no type
// with it, so the compiler cannot notice a wrong parameter list.
struct SZGLFunctions {
// Turns one row into a member declaration: X(void, Enable, (GLenum cap)) becomes void(GLAPIENTRY*
// Enable)(GLenum cap) = nullptr. The parameter list brings its own parentheses, which keep it a
// single macro argument despite its commas, as with the four parameters of Scissor, and which
// complete the function type when it is placed after the name. A return type may be a pointer, as
// for GetString, but must hold no bare comma, which would split it into two arguments.
#define QV_GL_MEMBER(ret, name, params) ret(GLAPIENTRY* name) params = nullptr;
  // Both lists become plain members of the same struct, so a required and an optional entry look
  // alike where they are called; only the list an entry stands in tells whether a null test is
  // needed. ActiveTexture is the one entry that needs it. The helper macro is undefined right
  // after use, so files including this header see the two lists but not the helper, and can expand
  // the lists again with a macro of their own.
  QV_GL_FUNCTIONS(QV_GL_MEMBER)
  QV_GL_OPTIONAL_FUNCTIONS(QV_GL_MEMBER)
#undef QV_GL_MEMBER

  // Looks every entry point up through the provider; false when a required one is missing.
  bool Load(IZGLContextProvider* pProvider);
};
