// A world holding a contour constraint, a bounding-box and a bounding-sphere
// constraint and a bounding-box updater, written through the persister,
// loaded back through the factory by tag, bound by references and ticked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CZBBoxUpdater.h"
#include "CZBoundingBoxCns.h"
#include "CZBoundingSphereCns.h"
#include "CZCompositeObject.h"
#include "CZContourCns.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZInterfacePersister.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZRegisterProcessorClasses.h"

namespace {

// A null object gives null as well as one whose state is of another kind, so one check on the
// result covers both an object that was not found and a state that came back wrong.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

class CZContourWorldStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous platform is kept because TearDown has to put it back: the test platform is a
    // member of the fixture and dies with it, so leaving it set would leave a dangling pointer for
    // the next test.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZRegisterStreamTestClasses();
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  }
  void TearDown() override { ZSetFrameworkPlatform(m_pOldPlatform); }
  // Both the writing and the loading side start from this, so the loading framework already owns
  // one empty world before anything is read into it.
  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    return pFramework;
  }
  // T must match nClassID, since the cast from the created object is unchecked. The state is
  // created, added and attached before the object joins its parent, and the position goes in last,
  // through that state. A null parent means the current world.
  template <class T>
  T* AddObject(CZFramework& framework, int32_t nClassID, const char* szName, CZCompositeObject* pParent,
               const CZVector3& position) {
    T* pObject = static_cast<T*>(framework.CreateObject(nClassID));
    pObject->SetName(szName);
    framework.AddObject(pObject, 0);
    CZProperty* pState = framework.CreateProperty(kZClassFullKS);
    framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    (pParent ? pParent : framework.GetCurrentWorld())->AddMember(pObject);
    StateOf(pObject)->SetPosition(position);
    return pObject;
  }
  // Returns the first processor of the kind and null when there is none. The test makes one of
  // each kind, so the first found is the one wanted.
  template <class T>
  T* Find(CZWorld* pWorld) {
    const CZProcessorPtrFArray& list = pWorld->GetProcessors();
    for (int i = 0; i < list.GetCount(); ++i)
      if (T* p = ZKindCast<T>(list.GetAt(i))) return p;
    return nullptr;
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
};

}  // namespace

TEST_F(CZContourWorldStreamTest, LoadsByTagBindsByReferencesAndTicks) {
  auto pSource = MakeFramework();
  CZFramework& source = *pSource;
  // The start positions differ in every coordinate that should change: Slider has z 5 against the
  // target's 1, while Boxed and Balled are away from (0, 0, 1) on all three axes.
  CZNullObject* pTarget =
      AddObject<CZNullObject>(source, kZClassNullObject, "Target", nullptr, CZVector3(0, 0, 1));
  CZNullObject* pSlider =
      AddObject<CZNullObject>(source, kZClassNullObject, "Slider", nullptr, CZVector3(1, 2, 5));
  CZNullObject* pBoxed =
      AddObject<CZNullObject>(source, kZClassNullObject, "Boxed", nullptr, CZVector3(5, 5, 5));
  CZNullObject* pBalled =
      AddObject<CZNullObject>(source, kZClassNullObject, "Balled", nullptr, CZVector3(7, 7, 7));
  CZCompositeObject* pGroup =
      AddObject<CZCompositeObject>(source, kZClassCompositeObject, "Group", nullptr, CZVector3());
  AddObject<CZNullObject>(source, kZClassNullObject, "Member", pGroup, CZVector3());

  // A target without a contour: the slider is only brought onto the face's plane.
  CZContourCns* pContour = ZKindCast<CZContourCns>(source.CreateProcessor(kZClassContourCns));
  // The mixer is asked for at level 2000, and the loaded constraint must show the same level on
  // its own output mixer.
  pContour->Init(StateOf(pSlider), pTarget,
                 ZKindCast<CZPoseMixer>(source.GetPoseMixer(StateOf(pSlider), 2000, true)));
  pContour->SetUseFootprint(false);
  // 7 is deliberately too large: the constraint is expected to report face 5 after loading.
  pContour->SetFace(7);
  source.AddProcessorToCurrentWorld(pContour, true);
  // References without a volume: inside puts the objects on them.
  CZBoundingBoxCns* pBox = ZKindCast<CZBoundingBoxCns>(source.CreateProcessor(kZClassBoundingBoxCns));
  pBox->Init(StateOf(pBoxed), StateOf(pTarget),
             ZKindCast<CZPoseMixer>(source.GetPoseMixer(StateOf(pBoxed), 4000, true)));
  pBox->SetInside(true);
  source.AddProcessorToCurrentWorld(pBox, true);
  CZBoundingSphereCns* pSphere =
      ZKindCast<CZBoundingSphereCns>(source.CreateProcessor(kZClassBoundingSphereCns));
  pSphere->Init(StateOf(pBalled), StateOf(pTarget),
                ZKindCast<CZPoseMixer>(source.GetPoseMixer(StateOf(pBalled), 4000, true)));
  pSphere->SetInside(true);
  source.AddProcessorToCurrentWorld(pSphere, true);
  CZBBoxUpdater* pUpdater = ZKindCast<CZBBoxUpdater>(source.CreateProcessor(kZClassBBoxUpdater));
  pUpdater->Init(pGroup);
  source.AddProcessorToCurrentWorld(pUpdater, true);

  CZOMemoryStream out;
  // The three version numbers here have to agree with those given to the reader below, as they
  // describe the same bytes.
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(source.GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  auto pLoaded = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pLoaded->GetPersister()->ReadWorld(reader.Stream()), 0);
  CZWorld* pWorld = nullptr;
  // The empty world from MakeFramework is still in the list, so the loaded one is recognised by
  // having objects. If several had some, the last would win.
  for (int w = 0; w < pLoaded->GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = pLoaded->GetUniverse()->GetWorld(w);
    if (p && p->GetObjects().GetCount() > 0) pWorld = p;
  }
  ASSERT_NE(pWorld, nullptr);
  // The loaded world, not the empty one, has to be current for the resume and the ticks that
  // follow.
  pLoaded->GetUniverse()->SetCurrentWorldIndex(pWorld->GetWorldIndex());
  // The later checks use these indexes directly: 0 is Target, 1 Slider, 2 Boxed, 3 Balled, 4 Group
  // and 5 Member. An object missing from the world leaves a null entry.
  const char* szNames[6] = {"Target", "Slider", "Boxed", "Balled", "Group", "Member"};
  CZObject* pObjects[6] = {};
  for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i)
    for (int k = 0; k < 6; ++k)
      if (std::strcmp(pWorld->GetObjects().GetAt(i)->GetName().GetText(), szNames[k]) == 0)
        pObjects[k] = pWorld->GetObjects().GetAt(i);
  // Stops the test here if any of the six is missing, before the states are dereferenced further
  // down.
  for (CZObject* p : pObjects) ASSERT_NE(StateOf(p), nullptr);

  CZContourCns* pLoadedContour = Find<CZContourCns>(pWorld);
  CZBoundingBoxCns* pLoadedBox = Find<CZBoundingBoxCns>(pWorld);
  CZBoundingSphereCns* pLoadedSphere = Find<CZBoundingSphereCns>(pWorld);
  CZBBoxUpdater* pLoadedUpdater = Find<CZBBoxUpdater>(pWorld);
  ASSERT_NE(pLoadedContour, nullptr);
  ASSERT_NE(pLoadedBox, nullptr);
  ASSERT_NE(pLoadedSphere, nullptr);
  ASSERT_NE(pLoadedUpdater, nullptr);
  EXPECT_EQ(pLoadedContour->GetTarget(), pObjects[0]);
  EXPECT_EQ(pLoadedContour->GetConstrainedKS(), StateOf(pObjects[1]));
  EXPECT_EQ(pLoadedContour->GetFace(), 5);
  EXPECT_FALSE(pLoadedContour->GetUseFootprint());
  EXPECT_EQ(pLoadedContour->GetOutputMixer()->GetLevel(), 2000);
  EXPECT_TRUE(pLoadedBox->GetInside());
  EXPECT_EQ(pLoadedBox->GetReferenceKS(), StateOf(pObjects[0]));
  EXPECT_EQ(pLoadedSphere->GetConstrainedKS(), StateOf(pObjects[3]));
  EXPECT_EQ(pLoadedUpdater->GetComposite(), pObjects[4]);
  // The count is asserted rather than expected, so an empty list ends the test before its first
  // entry is read.
  ASSERT_EQ(pLoadedUpdater->GetMemberStates().GetCount(), 1);
  EXPECT_EQ(pLoadedUpdater->GetMemberStates().GetAt(0), StateOf(pObjects[5]));

  pLoaded->ResumeWorld();
  pLoaded->GetScheduler()->OnTimer(0.05f, true);
  pLoaded->GetScheduler()->OnTimer(0.05f, true);
  // Only z changes for the slider: (1, 2, 5) takes the target's z of 1 and keeps x and y. The next
  // two land exactly on the target at (0, 0, 1).
  EXPECT_EQ(StateOf(pObjects[1])->GetPosition(), CZVector3(1, 2, 1));
  EXPECT_EQ(StateOf(pObjects[2])->GetPosition(), CZVector3(0, 0, 1));
  EXPECT_EQ(StateOf(pObjects[3])->GetPosition(), CZVector3(0, 0, 1));
}
