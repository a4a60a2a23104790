// Writes the stream fuzzer's seed corpus into a folder: streams published by
// the project's own writer from worlds built here, so that no binary file is
// kept with the sources.
//
// A second folder gets the media fuzzer's seeds: a PNG, a JPEG, a GIF, WAVE
// sounds and a pixel block, each behind the byte that chooses its decoder.
//
//   write_seed_corpus <stream folder> [<media folder>]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CZAction.h"
#include "CZAnimKey.h"
#include "CZCamera.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZImage.h"
#include "CZKeyedAnimMap_Bool.h"
#include "CZKeyedAnimMap_Color.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZKeyedAnimMap_Long.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshCone.h"
#include "CZMeshCube.h"
#include "CZMeshCylinder.h"
#include "CZMeshGrid.h"
#include "CZMeshSphere.h"
#include "CZNullObject.h"
#include "CZNullViewerMgr.h"
#include "CZParamAnimDriver.h"
#include "CZPosixPlatformServices.h"
#include "CZPosixTempFileService.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "CZShape.h"
#include "CZTextureBuffer.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZFrameworkServiceFactory.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZJpegEncode.h"
#include "ZPixelFormat.h"
#include "ZPngEncode.h"
#include "ZStartRenderServices.h"

namespace {

// Makes a null object with a kinematic state of its own, registers both with the framework and
// joins the object to the world. Returns null when no object can be made; when only the state
// fails, the object is still added, without one.
CZObject* AddObject(CZFramework& f, CZWorld* pWorld, const char* szName) {
  CZNullObject* pObject = static_cast<CZNullObject*>(f.CreateObject(kZClassNullObject));
  if (!pObject) return nullptr;
  pObject->SetName(szName);
  if (CZProperty* pState = f.CreateProperty(kZClassFullKS)) {
    f.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
  }
  f.AddObject(pObject, 0);
  pWorld->AddMember(pObject);
  return pObject;
}

// TKey has to be the key type that TMap's CreateKey makes, since both casts are unchecked. Keys
// are spaced 0.5 apart starting at 0, so 9 keys run from time 0 to 4, and the callback fills in
// just the value. Returns null when the map cannot be made.
template <class TMap, class TKey, class TSet>
TMap* AddKeyedMap(CZFramework& f, int32_t nClassID, const char* szName, int nKeys, TSet set) {
  TMap* pMap = static_cast<TMap*>(f.CreateDataMap(nClassID));
  if (!pMap) return nullptr;
  pMap->SetName(szName);
  for (int k = 0; k < nKeys; ++k) {
    TKey* pKey = static_cast<TKey*>(pMap->CreateKey());
    pKey->SetValueShared(false);
    pKey->m_fTime = 0.5f * static_cast<float>(k);
    set(*pKey, k);
    pMap->AppendKey(pKey);
  }
  // Done once after the loop, when every key has its value and its neighbours, because a tangent
  // depends on the keys around it.
  pMap->UpdateAllTangents();
  f.AddDataMap(pMap, 0);
  return pMap;
}

// Generated shapes, keyed maps of several types and drivers that play them.
void BuildShapesWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  const std::pair<int32_t, const char*> shapes[] = {{kZClassMeshCube, "Cube"},
                                                    {kZClassMeshGrid, "Grid"},
                                                    {kZClassMeshCylinder, "Cylinder"},
                                                    {kZClassMeshCone, "Cone"},
                                                    {kZClassMeshSphere, "Sphere"}};
  for (const auto& shape : shapes) {
    if (CZDataMap* pMap = f.CreateDataMap(shape.first)) {
      pMap->SetName(shape.second);
      f.AddDataMap(pMap, 0);
    }
  }
  // The values repeat 0, 0.5, 1 over nine keys, ending at time 4. This is the one map here whose
  // pointer is kept, because the driver below plays it.
  auto* pFade = AddKeyedMap<CZKeyedAnimMap_Float, CZAnimKey_Float>(
      f, kZClassKeyedAnimMapFloat, "Fade", 9, [](CZAnimKey_Float& k, int i) { k.m_fValue = (i % 3) * 0.5f; });
  // Five keys give -20, -10, 0, 10 and 20, so the stream holds negative, zero and positive
  // integers.
  AddKeyedMap<CZKeyedAnimMap_Long, CZAnimKey_Long>(
      f, kZClassKeyedAnimMapLong, "Steps", 5, [](CZAnimKey_Long& k, int i) { k.m_nValue = i * 10 - 20; });
  AddKeyedMap<CZKeyedAnimMap_Bool, CZAnimKey_Bool>(f, kZClassKeyedAnimMapBool, "Blink", 4,
                                                   [](CZAnimKey_Bool& k, int i) { k.m_bValue = i & 1; });
  AddKeyedMap<CZKeyedAnimMap_Color, CZAnimKey_Color>(
      f, kZClassKeyedAnimMapColor, "Tint", 3,
      [](CZAnimKey_Color& k, int i) { k.m_cValue = CZColor(0.25f * i, 0.5f, 1.0f - 0.25f * i, 1.0f); });
  // Remembers the first object that could be made, normally "Base"; a null from AddObject leaves
  // the place to the next name.
  CZObject* pFirst = nullptr;
  for (const char* szName : {"Base", "Arm", "Hand", "Finger"}) {
    CZObject* pObject = AddObject(f, pWorld, szName);
    if (!pFirst) pFirst = pObject;
  }
  // The driver is bound to its map and its target before it is registered, and it is left out
  // altogether when either of them is missing.
  if (pFade && pFirst) {
    if (auto* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver))) {
      pDriver->Bind(pFade, pFirst, kZParamObjTransparency);
      f.AddProcessor(pDriver, 0, true);
    }
  }
  // The end lies past the last fade key at time 4, so the clock's range covers the whole map.
  f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 6.0f);
}

// Many objects sharing one fade: longer tables, more records per block.
void BuildCrowdWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  // 33 keys alternate between 0 and 1, the last at 0.5 * 32 = 16, which is also the clock end set
  // below. Keep the two in step when changing the key count.
  auto* pFade = AddKeyedMap<CZKeyedAnimMap_Float, CZAnimKey_Float>(
      f, kZClassKeyedAnimMapFloat, "Fade", 33,
      [](CZAnimKey_Float& k, int i) { k.m_fValue = (i & 1) ? 1.0f : 0.0f; });
  for (int i = 0; i < 40; ++i) {
    std::string name = "Member " + std::to_string(i);
    CZObject* pObject = AddObject(f, pWorld, name.c_str());
    // Every fourth member gets a driver: 0, 4, up to 36, so ten drivers refer to the same map
    // while the other thirty objects have none.
    if (pFade && pObject && i % 4 == 0) {
      if (auto* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver))) {
        pDriver->Bind(pFade, pObject, kZParamObjTransparency);
        f.AddProcessor(pDriver, 0, true);
      }
    }
  }
  f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 16.0f);
}

// A viewer manager that only keeps the shared texture buffers, so that images
// built here hold pixels for the writer to publish.
class CZSeedViewerMgr : public CZNullViewerMgr {
 public:
  // Gives back the reference the list took in CreateTextureBuffer; a buffer that someone else
  // still holds outlives the manager.
  ~CZSeedViewerMgr() override {
    for (CZTextureBuffer* p : m_Buffers) p->Release();
  }
  // Adds a reference for the caller, who returns it through ReleaseTextureBuffer. A null name
  // matches nothing, and among buffers of equal name the earliest one is found.
  CZTextureBuffer* FindTextureBuffer(const char* szName) override {
    for (CZTextureBuffer* p : m_Buffers)
      if (szName && std::string(p->GetName()) == szName) {
        p->AddRef();
        return p;
      }
    return nullptr;
  }
  CZTextureBuffer* CreateTextureBuffer(const char* szName, void* pPixels, int32_t nWidth, int32_t nHeight,
                                       int32_t nPixelFormat, float fMinAlpha, float fMaxAlpha) override {
    // The reference from construction goes to the caller and the one added below belongs to the
    // list, so a buffer stays findable after its creator has released it. No check is made for a
    // name already in the list.
    auto* p = new CZTextureBuffer();
    p->SetPixels(szName, static_cast<uint8_t*>(pPixels), nWidth, nHeight, static_cast<uint32_t>(nPixelFormat),
                 fMinAlpha, fMaxAlpha);
    p->AddRef();  // the list's own
    m_Buffers.push_back(p);
    return p;
  }
  void ReleaseTextureBuffer(CZTextureBuffer* pTexture) override {
    if (pTexture) pTexture->Release();
  }

 private:
  std::vector<CZTextureBuffer*> m_Buffers;
};

// Publish installs this factory before it creates its framework, so that each world is built with
// a fresh CZSeedViewerMgr and without a web integration manager.
class CZSeedServices : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override { return new CZSeedViewerMgr(); }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return nullptr; }
};

// An image whose pixels come in a pixel block, as a stream would bring them.
void AddImage(CZFramework& f, const char* szName, int32_t w, int32_t h, uint32_t nFormat, bool bPhased) {
  CZImage* pImage = ZKindCast<CZImage>(f.CreateDataMap(kZClassImage));
  if (!pImage) return;
  pImage->SetName(szName);
  int32_t bpp = ZPixelFormatBytes(nFormat);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * bpp);
  // The second term is the row number, so rows differ even where the first term repeats. For 16x8
  // RGB a row is 48 bytes, and byte 48 becomes (48 * 37 mod 256) ^ 1 = 240 ^ 1 = 241.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 37) ^ (i / (w * bpp)));
  std::vector<uint8_t> packed;
  CZOMemoryStream block;
  // The fields go out in the order ReadPixelBlock takes them in: width, height, packing index,
  // packed size, packed bytes. Any change to the order or the index width must match that reader.
  // If the encoding fails, the image is still added, but gets no pixels here.
  if (ZEncodePixelBlock(pixels.data(), w, h, bpp, &packed) >= 0) {
    block.WriteInt32(w);
    block.WriteInt32(h);
    block.WriteIndex(5, kZPixelBlockZlib);
    block.WriteUInt32(static_cast<uint32_t>(packed.size()));
    block.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    CZIMemoryStream in(block.GetData(), block.GetSize());
    pImage->ReadPixelBlock(in, nFormat, 1.0f, nFormat == kZPixelRGBA ? 0.5f : 1.0f);
  }
  if (bPhased) pImage->SetParamBool(kZParamImagePhased, true);
  f.AddDataMap(pImage, 0);
}

// Pictures embedded whole and progressively, and one that names an address.
void BuildImagesWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  // The sizes are deliberately uneven: 5x7 RGBA makes 140 bytes, and a 9-pixel RGB row is 27
  // bytes, no multiple of four. Only the third image is marked as phased.
  AddImage(f, "wood.png", 16, 8, kZPixelRGB, false);
  AddImage(f, "glass.png", 5, 7, kZPixelRGBA, false);
  AddImage(f, "sky.png", 9, 54, kZPixelRGB, true);
  AddImage(f, "mask.png", 3, 3, kZPixelLuminanceAlpha, false);
  if (CZImage* pURL = ZKindCast<CZImage>(f.CreateDataMap(kZClassImage))) {
    pURL->SetFromURL(true);
    pURL->SetURL("http://example.com/pictures/logo.jpg");
    f.AddDataMap(pURL, 0);
  }
  AddObject(f, pWorld, "Holder");
}

// A camera in the ray-traced mode over a cube on a grid, under a sun and a
// point light, with traced materials: the player traces it frame by frame.
void BuildRayTracedWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  // Makes a full kinematic state at the given position and registers it. Neither this helper nor
  // the rest of the builder tests for null, so the player's classes must be registered beforehand,
  // as main does.
  auto state = [&f](const CZVector3& position) {
    CZFullKS* pState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pState->SetPosition(position);
    f.AddProperty(pState, 0);
    return pState;
  };
  CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
  pCamera->InitWithState(state(CZVector3(0.0f, -2.0f, 8.0f)), true);
  pCamera->SetOrthographic(false);
  pCamera->SetFieldOfView(0.8f);
  pCamera->SetRenderMode(kZRenderModeRayTraced);
  f.AddObject(pCamera, 0);
  pWorld->AddMember(pCamera);
  CZObject* pSun = f.CreateObject(kZClassDirectionalLight);
  pSun->SetKinematicState(state(CZVector3(0.0f, 0.0f, 5.0f)));
  f.AddObject(pSun, 0);
  pWorld->AddMember(pSun);
  CZObject* pPoint = f.CreateObject(kZClassPointLight);
  pPoint->SetKinematicState(state(CZVector3(2.0f, 2.0f, 4.0f)));
  f.AddObject(pPoint, 0);
  pWorld->AddMember(pPoint);
  // The cube is placed at height 1 and the grid at 0, so that the cube stands over the grid. Both
  // rows must name geometry classes, because the mesh is cast to CZGeometry unchecked in the loop.
  const std::pair<int32_t, CZVector3> shapes[] = {{kZClassMeshCube, CZVector3(0.0f, 0.0f, 1.0f)},
                                                  {kZClassMeshGrid, CZVector3(0.0f, 0.0f, 0.0f)}};
  for (const auto& shape : shapes) {
    // Each shape gets its own material and mesh, and all its parts are registered and attached
    // before the shape itself joins the framework and the world.
    CZMaterial* pMaterial = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
    pMaterial->SetParamLong(kZParamMatRTColorMode, 0, 2);
    pMaterial->SetMainColor(CZColor(0.8f, 0.5f, 0.2f, 1.0f));
    f.AddProperty(pMaterial, 0);
    CZDataMap* pMesh = f.CreateDataMap(shape.first);
    f.AddDataMap(pMesh, 0);
    CZShape* pShape = static_cast<CZShape*>(f.CreateObject(kZClassShape));
    pShape->SetKinematicState(state(shape.second));
    pShape->SetGeometry(static_cast<CZGeometry*>(pMesh));
    pShape->SetMaterial(pMaterial, false);
    pShape->SetCastShadows(true);
    f.AddObject(pShape, 0);
    pWorld->AddMember(pShape);
  }
}

// One default instance of every class the player registers, as far as each is written.
void BuildClassesWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  const CZEntityFactory::EZFamily families[] = {
      CZEntityFactory::kFamilyObject,    CZEntityFactory::kFamilyProperty, CZEntityFactory::kFamilyDataMap,
      CZEntityFactory::kFamilyProcessor, CZEntityFactory::kFamilyAction,   CZEntityFactory::kFamilySensor};
  // Walks the factory's own tables, so a class registered later enters this seed without a change
  // here. A new family, however, needs both an entry in the list above and a case below.
  for (CZEntityFactory::EZFamily eFamily : families) {
    int nRows = 0;
    const SZFactoryRow* pRows = CZEntityFactory::GetRows(eFamily, &nRows);
    for (int r = 0; r < nRows; ++r) {
      uint16_t nTag = pRows[r].m_nTag;
      // Instances are made by tag, the way a stream names them, so rows with tag 0 or without a
      // creator are passed over.
      if (nTag == 0 || !CZEntityFactory::FindCreator(pRows[r].m_nClassID)) continue;
      switch (eFamily) {
        case CZEntityFactory::kFamilyObject: {
          CZObject* p = nullptr;
          // A creation counts only with a non-negative result and a non-null pointer; a class that
          // fails is left out and the walk goes on. Objects are the one family that also has to
          // join the world.
          if (f.CreateObjectFromTag(nTag, &p) >= 0 && p) {
            f.AddObject(p, 0);
            pWorld->AddMember(p);
          }
          break;
        }
        case CZEntityFactory::kFamilyProperty: {
          CZProperty* p = nullptr;
          if (f.CreatePropertyFromTag(nTag, &p) >= 0 && p) f.AddProperty(p, 0);
          break;
        }
        case CZEntityFactory::kFamilyDataMap: {
          CZDataMap* p = nullptr;
          if (f.CreateDataMapFromTag(nTag, &p) >= 0 && p) f.AddDataMap(p, 0);
          break;
        }
        case CZEntityFactory::kFamilyProcessor: {
          CZProcessor* p = nullptr;
          if (f.CreateProcessorFromTag(nTag, &p) >= 0 && p) f.AddProcessor(p, 0, true);
          break;
        }
        case CZEntityFactory::kFamilyAction: {
          CZAction* p = nullptr;
          if (f.CreateActionFromTag(nTag, &p) >= 0 && p) f.AddAction(p, 0);
          break;
        }
        case CZEntityFactory::kFamilySensor: {
          CZSensor* p = nullptr;
          if (f.CreateSensorFromTag(nTag, &p) >= 0 && p) f.AddSensor(p, 0);
          break;
        }
        default:
          break;
      }
    }
  }
}

// Appends the low nBytes bytes of n, lowest first: 22050 is 0x5622, so four bytes give 22 56 00
// 00. nBytes may be at most 4, since a shift by 32 or more is undefined for a 32-bit value.
void PutLE(std::vector<uint8_t>& v, uint32_t n, int nBytes) {
  for (int i = 0; i < nBytes; ++i) v.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// A WAVE of the given format tag: PCM, or ADPCM blocks with their samples per block.
std::vector<uint8_t> MakeWave(uint16_t nTag, uint16_t nChannels, uint16_t nAlign, uint16_t nBits,
                              uint16_t nSamplesPerBlock, uint32_t nData) {
  // The four zeros after RIFF hold the place of the size, which is known only once the data has
  // been appended.
  std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  // The format chunk is 16 bytes for PCM. With samples per block it grows to 20: two bytes for the
  // length of the extension, then the two-byte extension itself. This has to agree with the
  // condition around the later writes.
  PutLE(v, nSamplesPerBlock ? 20 : 16, 4);
  PutLE(v, nTag, 2);
  PutLE(v, nChannels, 2);
  PutLE(v, 22050, 4);
  PutLE(v, 22050u * nAlign, 4);
  PutLE(v, nAlign, 2);
  PutLE(v, nBits, 2);
  if (nSamplesPerBlock) {
    PutLE(v, 2, 2);
    PutLE(v, nSamplesPerBlock, 2);
  }
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  // RIFF chunks are aligned to two bytes and no pad byte is added here, so nData should be even;
  // the callers pass 400 and 808.
  PutLE(v, nData, 4);
  for (uint32_t i = 0; i < nData; ++i) v.push_back(static_cast<uint8_t>(i * 31));
  // The RIFF size leaves out its own tag and size field, 8 bytes in all. The PCM seed has 44
  // header bytes and 400 data bytes, so 436 is stored at offsets 4 to 7, low byte first.
  uint32_t nRiff = static_cast<uint32_t>(v.size() - 8);
  for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<uint8_t>(nRiff >> (8 * i));
  return v;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The media fuzzer's seeds; false when one could not be made or written.
bool WriteMediaSeeds(const std::string& dir) {
  std::vector<uint8_t> rgba(12 * 9 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 13 + (i >> 4));
  // Seeds are collected here and written at the end, so a failing encoder leaves no media file
  // behind.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  std::vector<uint8_t> png;
  if (ZEncodePNG(rgba.data(), 12, 9, 12 * 4, &png) < 0) return false;
  // The media fuzzer takes its first byte modulo 4 to choose the decoder, and 0 is the picture
  // decoder; what follows is the plain PNG.
  png.insert(png.begin(), 0);
  seeds.emplace_back("picture.png", png);
  std::vector<uint8_t> rgb(12 * 9 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  uint8_t* pJpeg = nullptr;
  int32_t nJpeg = 0;
  if (ZJpegEncode(rgb.data(), 12, 9, 12 * 3, 80, &pJpeg, &nJpeg) < 0 || !pJpeg) return false;
  // A vector of one zero byte, the picture selector again. The encoder's buffer is owned by this
  // function, so it is copied behind that byte and then freed.
  std::vector<uint8_t> jpeg(1, 0);
  jpeg.insert(jpeg.end(), pJpeg, pJpeg + nJpeg);
  delete[] pJpeg;
  seeds.emplace_back("picture.jpg", jpeg);
  // Two 2x2 frames, a palette of four, a loop extension and frame delays.
  const uint8_t kGif[] = {1,    'G', 'I', 'F',  '8',  '9',  'a',  2,    0,    2,    0,    0xF1, 0,    0,
                          0xFF, 0,   0,   0,    0xFF, 0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0x21, 0xFF,
                          0x0B, 'N', 'E', 'T',  'S',  'C',  'A',  'P',  'E',  '2',  '.',  '0',  3,    1,
                          0,    0,   0,   0x21, 0xF9, 4,    0,    10,   0,    0,    0,    0x2C, 0,    0,
                          0,    0,   2,   0,    2,    0,    0,    2,    3,    0x84, 0x1D, 0x05, 0,    0x21,
                          0xF9, 4,   1,   20,   0,    3,    0,    0x2C, 0,    0,    0,    0,    2,    0,
                          2,    0,   0,   2,    3,    0x4C, 0x38, 0x05, 0,    0x3B};
  // Nothing is put in front here, because the table already starts with the selector 1.
  seeds.emplace_back("movie.gif", std::vector<uint8_t>(kGif, kGif + sizeof(kGif)));
  // Two channels of 16 bits make 4 bytes per frame, so 400 bytes are 100 frames.
  std::vector<uint8_t> pcm = MakeWave(1, 2, 4, 16, 0, 400);
  pcm.insert(pcm.begin(), 2);
  seeds.emplace_back("sound-pcm.wav", pcm);
  // The data is three whole 256-byte blocks and 40 bytes of a fourth, 808 in all, so the reader
  // also meets a block that is cut short.
  std::vector<uint8_t> adpcm = MakeWave(2, 1, 256, 4, 500, 3 * 256 + 40);
  adpcm.insert(adpcm.begin(), 2);
  seeds.emplace_back("sound-adpcm.wav", adpcm);
  std::vector<uint8_t> packed;
  if (ZEncodePixelBlock(rgba.data(), 12, 9, 4, &packed) < 0) return false;
  // Selector 3, then the five size bytes as the fuzzer decodes them: width 1 + 11 + 0 * 256 = 12,
  // height 1 + 8 + 0 * 256 = 9, and 1 + 3 % 4 = 4 bytes per pixel. They must match the size given
  // to the encoder above.
  std::vector<uint8_t> block = {3, 11, 0, 8, 0, 3};
  block.insert(block.end(), packed.begin(), packed.end());
  seeds.emplace_back("pixels.blk", block);
  // Stops at the first file that cannot be written; those written before it stay in the folder.
  for (const auto& seed : seeds)
    if (!WriteFile(dir + "/" + seed.first, seed.second)) return false;
  return true;
}

// Replaces an existing file. If the path cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false; the folder is not created.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The writer publishes to a temporary file only, as the player does.
int Publish(void (*pfnBuild)(CZFramework&), std::vector<uint8_t>* pBytes) {
  CZSeedServices services;
  // Installed before the framework exists, so that the framework finds it when it needs its
  // managers. The factory is a local object, so the previous one must be put back before
  // returning.
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(&services);
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  pfnBuild(framework);
  CZFileSpec target;
  ZCreateTempFile(&target, "qvseed_");
  // Stays the result when no temporary file could be made, which the caller then reports like a
  // failed publish.
  int nResult = kZFail;
  if (target.IsValid()) {
    CZWriterZWS_Browser writer;
    writer.SetFramework(&framework);
    nResult = writer.Publish(target, 1, true, 0, 0);
    writer.Reset();
    // The output is replaced only on success; otherwise it keeps what it held before, so callers
    // must check the result first. The input stream closes at the end of this block, before the
    // file is deleted.
    if (nResult >= 0) {
      std::ifstream in(target.GetPath(), std::ios::binary);
      pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    target.Delete();
  }
  // Torn down while the seed factory is still installed, after the writer has let go of the
  // framework.
  framework.Teardown();
  ZSetFrameworkServiceFactory(pOld);
  return nResult;
}

}  // namespace

// Returns 2 for wrong arguments and 1 when any seed failed. A failure does not stop the run, so
// the remaining seeds are still written.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: write_seed_corpus <stream folder> [<media folder>]\n");
    return 2;
  }
  const std::string dir = argv[1];
  ZStartServices();
  ZStartRenderServices();
  CZPosixTempFileService tempFiles;
  // Needed before the first Publish: without a service the target specifier stays empty and
  // nothing is published.
  ZSetTempFileService(&tempFiles);
  ZRegisterPlayerClasses();

  int nExit = 0;
  std::vector<uint8_t> bytes;
  if (ZBuildExampleStream(&bytes) < 0 || !WriteFile(dir + "/example.qvx", bytes)) {
    std::fprintf(stderr, "write_seed_corpus: the example could not be written\n");
    nExit = 1;
  }
  // Each row pairs a builder with the file its stream is written to; a new world needs only its
  // builder and a row here.
  const std::pair<void (*)(CZFramework&), const char*> worlds[] = {{&BuildShapesWorld, "shapes.qvx"},
                                                                   {&BuildCrowdWorld, "crowd.qvx"},
                                                                   {&BuildImagesWorld, "images.qvx"},
                                                                   {&BuildClassesWorld, "classes.qvx"},
                                                                   {&BuildRayTracedWorld, "raytraced.qvx"}};
  for (const auto& world : worlds) {
    int nResult = Publish(world.first, &bytes);
    if (nResult < 0 || !WriteFile(dir + "/" + world.second, bytes)) {
      // A non-negative number in the message means that publishing worked and the file could not
      // be written.
      std::fprintf(stderr, "write_seed_corpus: %s could not be written (%d)\n", world.second, nResult);
      nExit = 1;
    }
  }
  if (argc == 3 && !WriteMediaSeeds(argv[2])) {
    std::fprintf(stderr, "write_seed_corpus: the media seeds could not be written\n");
    nExit = 1;
  }
  // Uninstalled before tempFiles goes out of scope, so that the global pointer does not outlive
  // the object.
  ZSetTempFileService(nullptr);
  ZStopRenderServices();
  return nExit;
}
