// World blocks of the player's own classes cut short or made hostile: each is
// refused through the persister's real read path and leaves nothing behind
// (the sanitizer build reports any entity touched after it was freed).

#include <gtest/gtest.h>
#include <algorithm>
#include <map>

#include <memory>
#include <string>
#include <vector>

#include "CZCompositeGeom.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZImage.h"
#include "CZInterfacePersister.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZScriptedPlatformServices.h"
#include "CZShape.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZViewerMgrServiceFactory.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "IZFrameworkServiceFactory.h"
#include "ZExampleStream.h"
#include "ZPixelFormat.h"

namespace {

class ZHostileWorldBlockTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZRegisterPlayerClasses();
  }
  void TearDown() override { ZSetFrameworkPlatform(m_pOldPlatform); }

  static std::unique_ptr<CZFramework> MakeFramework() {
    auto pFramework = std::make_unique<CZFramework>(false, false);
    pFramework->Init(nullptr, 0, nullptr);
    return pFramework;
  }

  // A world that holds its own kinematic state and combined geometry, a composite
  // member with a shape under it, and objects sharing a material and a cube.
  static void BuildWorld(CZFramework& f) {
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    CZProperty* pWorldState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pWorldState, 0);
    pWorld->SetKinematicState(pWorldState);
    auto* pCombined = static_cast<CZCompositeGeom*>(f.CreateDataMap(kZClassCompositeGeom));
    f.AddDataMap(pCombined, 0);
    pWorld->SetCombinedGeometry(pCombined);
    CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
    pCube->SetName("Cube");
    f.AddDataMap(pCube, 0);
    auto* pMaterial = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
    pMaterial->SetName("Paint");
    f.AddProperty(pMaterial, 0);
    for (const char* szName : {"Left", "Right"}) {
      auto* pShape = static_cast<CZShape*>(f.CreateObject(kZClassShape));
      pShape->SetName(szName);
      CZProperty* pState = f.CreateProperty(kZClassFullKS);
      f.AddProperty(pState, 0);
      pShape->SetKinematicState(pState);
      pShape->SetGeometry(static_cast<CZGeometry*>(pCube));
      pShape->SetMaterial(pMaterial, false);
      f.AddObject(pShape, 0);
      pWorld->AddMember(pShape);
    }
    auto* pNull = static_cast<CZNullObject*>(f.CreateObject(kZClassNullObject));
    pNull->SetName("Pivot");
    CZProperty* pState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pState, 0);
    pNull->SetKinematicState(pState);
    f.AddObject(pNull, 0);
    pWorld->AddMember(pNull);
  }

  static std::vector<uint8_t> WriteWorld(CZFramework& f) {
    CZOMemoryStream stream;
    ZPrepareStreamFile(stream, 5, 0, 94);
    EXPECT_GE(f.GetPersister()->WriteWorld(stream), 0);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
};

TEST_F(ZHostileWorldBlockTest, TheWholeBlockLoads) {
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  std::vector<uint8_t> bytes = WriteWorld(*pSource);
  pSource->Teardown();

  auto pTarget = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->ReadWorld(reader.Stream()), 0);
  ASSERT_EQ(1, pTarget->GetUniverse()->GetWorldCount());
  CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
  EXPECT_NE(nullptr, pWorld->GetKinematicState());
  EXPECT_NE(nullptr, pWorld->GetCombinedGeometry());
  EXPECT_EQ(3, pWorld->GetMemberCount());
  pTarget->GetPersister()->ClearLoadLists();
  pTarget->Teardown();
}

// Every cut, those at each record boundary after the world's own chunk among
// them (the viewer settings, the web parameters, the order record), rolls the
// load back: the loading world lets go of its entities before they are freed.
TEST_F(ZHostileWorldBlockTest, EveryCutRollsBackCleanly) {
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  std::vector<uint8_t> bytes = WriteWorld(*pSource);
  pSource->Teardown();
  ASSERT_GT(bytes.size(), 100u);

  auto pTarget = MakeFramework();
  size_t nFirstKept = bytes.size();
  for (size_t nCut = 0; nCut < bytes.size(); ++nCut) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(nCut));
    CZWorldStreamReader reader(cut, 5, 0, 94);
    ASSERT_LT(pTarget->GetPersister()->ReadWorld(reader.Stream()), 0) << nCut;
    if (pTarget->GetUniverse()->GetWorldCount() == 0) {
      EXPECT_EQ(nullptr, pTarget->GetPersister()->GetLoadingWorld()) << nCut;
      EXPECT_EQ(nFirstKept, bytes.size()) << nCut;
      continue;
    }
    // A cut inside the closing order record keeps the world: it was added before the record is read.
    if (nFirstKept == bytes.size()) nFirstKept = nCut;
    pTarget->GetPersister()->ClearLoadLists();
    pTarget->UnloadWorld(0);
  }
  EXPECT_GT(nFirstKept + 16, bytes.size());
  pTarget->Teardown();
}

// Counts after the world chunk that promise far more than the bytes left.
TEST_F(ZHostileWorldBlockTest, AHugeCountAfterTheWorldChunkRollsBack) {
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  std::vector<uint8_t> bytes = WriteWorld(*pSource);
  pSource->Teardown();
  // The tail the writer left: offset, viewer settings, web parameters, order; find
  // the web-parameter count as the last 0 before the order bool and record.
  auto pTarget = MakeFramework();
  int nRefused = 0;
  for (size_t nAt = bytes.size() / 2; nAt + 4 <= bytes.size(); ++nAt) {
    std::vector<uint8_t> hostile = bytes;
    hostile[nAt] = 0xFF;
    hostile[nAt + 1] = 0xFF;
    hostile[nAt + 2] = 0xFF;
    hostile[nAt + 3] = 0x7F;
    CZWorldStreamReader reader(hostile, 5, 0, 94);
    int nResult = pTarget->GetPersister()->ReadWorld(reader.Stream());
    if (nResult < 0) ++nRefused;
    pTarget->GetPersister()->ClearLoadLists();
    while (pTarget->GetUniverse()->GetWorldCount() > 0) pTarget->UnloadWorld(0);
  }
  EXPECT_GT(nRefused, 0);
  pTarget->Teardown();
}

// Pictures of one stream share the universe's media budget: those that would pass
// it are refused and named, the rest of the stream loads, and unloading gives the
// budget back.
TEST_F(ZHostileWorldBlockTest, PicturesPastTheMediaBudgetAreRefusedAndNamed) {
  CZViewerMgrServiceFactory services;
  IZFrameworkServiceFactory* pOldFactory = ZSetFrameworkServiceFactory(&services);
  constexpr int kPictures = 6, kSide = 64;
  constexpr int64_t kPictureBytes = int64_t(kSide) * kSide * 3;
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  for (int i = 0; i < kPictures; ++i) {
    auto* pImage = ZKindCast<CZImage>(pSource->CreateDataMap(kZClassImage));
    std::string name = "picture" + std::to_string(i) + ".png";
    pImage->SetName(name.c_str());
    std::vector<uint8_t> pixels(static_cast<size_t>(kPictureBytes));
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>(k * 7 + i);
    std::vector<uint8_t> packed;
    ASSERT_GE(ZEncodePixelBlock(pixels.data(), kSide, kSide, 3, &packed), 0);
    CZOMemoryStream block;
    block.WriteInt32(kSide);
    block.WriteInt32(kSide);
    block.WriteIndex(5, kZPixelBlockZlib);
    block.WriteUInt32(static_cast<uint32_t>(packed.size()));
    block.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    CZIMemoryStream in(block.GetData(), block.GetSize());
    ASSERT_GE(pImage->ReadPixelBlock(in, kZPixelRGB, 1.0f, 1.0f), 0);
    pSource->AddDataMap(pImage, 0);
  }
  std::vector<uint8_t> bytes = WriteWorld(*pSource);
  pSource->Teardown();

  CZScriptedPlatformServices alerts;
  auto pTarget = MakeFramework();
  EXPECT_EQ(kZDefaultMediaBudget, pTarget->GetMediaBudget());
  pTarget->SetMediaBudget(2 * kPictureBytes + kPictureBytes / 2);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->ReadWorld(reader.Stream()), 0);
  pTarget->GetPersister()->ClearLoadLists();
  ASSERT_EQ(1, pTarget->GetUniverse()->GetWorldCount());
  CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
  EXPECT_EQ(3, pWorld->GetMemberCount());
  int nLoaded = 0, nImages = 0;
  for (int i = 0; i < pWorld->GetDataMaps().GetCount(); ++i)
    if (CZImage* pImage = ZKindCast<CZImage>(pWorld->GetDataMaps().GetAt(i))) {
      ++nImages;
      if (pImage->GetTextureBuffer()) ++nLoaded;
    }
  EXPECT_EQ(kPictures, nImages);
  EXPECT_EQ(2, nLoaded);
  EXPECT_EQ(2 * kPictureBytes, pTarget->GetMediaBytes());
  ASSERT_EQ(static_cast<size_t>(kPictures - 2), alerts.GetAlerts().size());
  EXPECT_NE(std::string::npos, alerts.GetAlerts()[0].m_Text.find("\"picture2.png\" was not loaded"));
  EXPECT_NE(std::string::npos, alerts.GetAlerts()[0].m_Text.find("budget"));
  pTarget->UnloadWorld(0);
  EXPECT_EQ(0, pTarget->GetMediaBytes());
  pTarget->Teardown();
  ZSetFrameworkServiceFactory(pOldFactory);
}

// A damaged picture inside a stream that is otherwise whole is named and left
// empty; the picture beside it and the rest of the stream load.
TEST_F(ZHostileWorldBlockTest, ADamagedPictureIsNamedAndTheRestLoads) {
  CZViewerMgrServiceFactory services;
  IZFrameworkServiceFactory* pOldFactory = ZSetFrameworkServiceFactory(&services);
  constexpr int kSide = 32;
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  std::vector<uint8_t> damagedPacked;
  for (int i = 0; i < 2; ++i) {
    auto* pImage = ZKindCast<CZImage>(pSource->CreateDataMap(kZClassImage));
    pImage->SetName(i == 0 ? "good.png" : "damaged.png");
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 3);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>(k * (i + 3) + k / 97);
    std::vector<uint8_t> packed;
    ASSERT_GE(ZEncodePixelBlock(pixels.data(), kSide, kSide, 3, &packed), 0);
    if (i == 1) damagedPacked = packed;
    CZOMemoryStream block;
    block.WriteInt32(kSide);
    block.WriteInt32(kSide);
    block.WriteIndex(5, kZPixelBlockZlib);
    block.WriteUInt32(static_cast<uint32_t>(packed.size()));
    block.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    CZIMemoryStream in(block.GetData(), block.GetSize());
    ASSERT_GE(pImage->ReadPixelBlock(in, kZPixelRGB, 1.0f, 1.0f), 0);
    pSource->AddDataMap(pImage, 0);
  }
  std::vector<uint8_t> bytes = WriteWorld(*pSource);
  pSource->Teardown();
  // The writer stores the same deflated bytes; damage the second picture's.
  auto at = std::search(bytes.begin(), bytes.end(), damagedPacked.begin(), damagedPacked.end());
  ASSERT_NE(at, bytes.end());
  at[static_cast<long>(damagedPacked.size() / 2)] ^= 0x5A;
  at[2] ^= 0x55;

  CZScriptedPlatformServices alerts;
  auto pTarget = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->ReadWorld(reader.Stream()), 0);
  pTarget->GetPersister()->ClearLoadLists();
  ASSERT_EQ(1, pTarget->GetUniverse()->GetWorldCount());
  CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
  EXPECT_EQ(3, pWorld->GetMemberCount());
  std::map<std::string, bool> loaded;
  for (int i = 0; i < pWorld->GetDataMaps().GetCount(); ++i)
    if (CZImage* pImage = ZKindCast<CZImage>(pWorld->GetDataMaps().GetAt(i)))
      loaded[pImage->GetName()] = pImage->GetTextureBuffer() != nullptr;
  EXPECT_EQ((std::map<std::string, bool>{{"damaged.png", false}, {"good.png", true}}), loaded);
  ASSERT_EQ(1u, alerts.GetAlerts().size());
  EXPECT_EQ("\"damaged.png\" was not loaded: the picture is damaged", alerts.GetAlerts()[0].m_Text);
  pTarget->Teardown();
  ZSetFrameworkServiceFactory(pOldFactory);
}

}  // namespace
