#include "CZEntityFactory.h"

#include <map>

#include "CZAction.h"
#include "CZBaseKSAnimDriver.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZCompositeObject.h"
#include "CZDataMap.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Bool.h"
#include "CZKeyedAnimMap_Color.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZKeyedAnimMap_Geom.h"
#include "CZKeyedAnimMap_Long.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZKeyedAnimMap_Vct2.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZNullObject.h"
#include "CZObject.h"
#include "CZParamAnimDriver.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "CZWorld.h"
#include "ZResult.h"

namespace {

constexpr uint16_t kTagEmptyObject = 100;
constexpr uint16_t kTagEmptyDataMap = 20202;

const SZFactoryRow s_Objects[] = {
    {8, 108, 0, "CZNullObject"},
    {9, 102, kZGroupExclusive, "CZCompositeObject"},
    {9, 104, kZGroupShared, "CZCompositeObject"},
    {10, 0, 0, "CZWorld"},
    {12, 3200, 0, "CZShape"},
    {14, 3154, 0, "CZKineChainBone"},
    {16, 3150, 0, "CZKineChain_B"},
    {17, 3152, 0, "CZKineChain_BP"},
    {18, 3250, 0, "CZ3DCursor"},
    {19, 3300, 0, "CZImageObject"},
    {20, 110, 0, "CZSelectionInfo"},
    {43, 3000, 0, "CZSpotLight"},
    {45, 3004, 0, "CZPointLight"},
    {46, 3006, 0, "CZDirectionalLight"},
    {47, 3100, 0, "CZCamera"},
};

const SZFactoryRow s_Properties[] = {
    {49, 4002, 0, "CZFullKS"},
    {50, 4100, 0, "CZMaterial"},
    {51, 4200, 0, "CZMacroObjectInfo"},
};

const SZFactoryRow s_DataMaps[] = {
    {23, 20218, 0, "CZCompositeGeom"},
    {25, 20210, 0, "CZMeshSurface"},
    {26, 20212, 0, "CZMeshCube"},
    {27, 20214, 0, "CZMeshGrid"},
    {28, 20216, 0, "CZClipBox"},
    {29, 20220, 0, "CZMeshCylinder"},
    {30, 20222, 0, "CZMeshCone"},
    {31, 20224, 0, "CZMeshSphere"},
    {32, 20226, 0, "CZMeshRevolution"},
    {33, 20228, 0, "CZMeshExtrusion"},
    {34, 0, 0, "CZMeshLowRes"},
    {36, 20276, 0, "CZSubdivCurve"},
    {37, 20278, 0, "CZCircleCurve"},
    {38, 20280, 0, "CZRectangleCurve"},
    {40, 20282, 0, "CZTextGeom"},
    {41, 20284, 0, "CZParticleSystem"},
    {127, 20900, 0, "CZImage"},
    {128, 20902, 0, "CZMovie"},
    {129, 20904, 0, "CZ2DText"},
    {130, 20950, 0, "CZSound"},
    {134, 20100, 0, "CZKeyedAnimMap_Float"},
    {135, 20108, 0, "CZKeyedAnimMap_Bool"},
    {136, 20112, 0, "CZKeyedAnimMap_Long"},
    {137, 20114, 0, "CZKeyedAnimMap_Vct2"},
    {138, 20106, 0, "CZKeyedAnimMap_Vct3"},
    {139, 20104, 0, "CZKeyedAnimMap_Ori"},
    {140, 20102, 0, "CZKeyedAnimMap_Geom"},
    {141, 20110, 0, "CZKeyedAnimMap_Color"},
    {156, 20400, 0, "CZScriptMap"},
};

const SZFactoryRow s_Processors[] = {
    {59, 10000, 0, "CZClock"},
    {62, 10102, 0, "CZCustomRelation"},
    {66, 10220, 0, "CZGroupCns"},
    {67, 10200, 0, "CZDistCns"},
    {68, 10202, 0, "CZPinJointCns"},
    {69, 10204, 0, "CZBallJointCns"},
    {70, 10206, 0, "CZSliderJointCns"},
    {71, 10208, 0, "CZPoseCns"},
    {72, 10210, 0, "CZCurveCns"},
    {73, 10224, 0, "CZSurfaceCns"},
    {74, 10222, 0, "CZContourCns"},
    {75, 10212, 0, "CZDirectionCns"},
    {76, 10214, 0, "CZSnapToPointCns"},
    {77, 10216, 0, "CZBoundingSphereCns"},
    {78, 10218, 0, "CZBoundingBoxCns"},
    {79, 10280, 0, "CZKineChainUpdater_B"},
    {80, 10282, 0, "CZKineChainUpdater_BP"},
    {81, 10270, 0, "CZ3DCursorUpdater"},
    {83, 10606, 0, "CZOriAnimDriver"},
    {84, 10604, 0, "CZFloatAnimDriver"},
    {85, 10624, 0, "CZVct2AnimDriver"},
    {86, 10608, 0, "CZVct3AnimDriver"},
    {87, 10610, 0, "CZBoolAnimDriver"},
    {88, 10614, 0, "CZColorAnimDriver"},
    {89, 10612, 0, "CZLongAnimDriver"},
    {90, 10616, 0, "CZGeomAnimDriver"},
    {92, 10618, 0, "CZKSPosAnimDriver"},
    {93, 10620, 0, "CZKSOriAnimDriver"},
    {94, 10622, 0, "CZKSSclAnimDriver"},
    {95, 0, 0, "CZParamEditDriver"},
    {96, 0, 0, "CZKSManipulator"},
    {97, 0, 0, "CZKSEditDriver"},
    {98, 0, 0, "CZPanCamera"},
    {99, 0, 0, "CZZoomCamera"},
    {101, 0, 0, "CZOrbitCamera"},
    {102, 10400, 0, "CZPushSurfaceDeform"},
    {103, 0, 0, "CZPosParamManipulator"},
    {104, 0, 0, "CZOriParamManipulator"},
    {106, 0, 0, "CZTranslateCtrlPnt"},
    {107, 0, 0, "CZRotateCtrlPnt"},
    {108, 0, 0, "CZScaleCtrlPnt"},
    {110, 10402, 0, "CZWaveDeform"},
    {111, 10404, 0, "CZBendDeform"},
    {112, 10410, 0, "CZSkinDeform"},
    {113, 10406, 0, "CZCopyGeometry"},
    {114, 10408, 0, "CZGeometryGenerator"},
    {115, 10412, 0, "CZBBoxUpdater"},
    {116, 10414, 0, "CZSelectionBBoxUpdater"},
    {117, 10300, 0, "CZRigidBodySimulator"},
    {118, 10302, 0, "CZParticleSimulator"},
    {119, 10304, 0, "CZSpringDamper"},
    {120, 10500, 0, "CZPoseMixer"},
    {121, 10502, 0, "CZShapeMixer"},
    {122, 10700, 0, "CZTextureProjector"},
    {123, 0, 0, "CZMovieRenderer"},
    {124, 0, 0, "CZSketching"},
};

const SZFactoryRow s_Actions[] = {
    {175, 40134, 0, "CZCompositeAction"},      {176, 40100, 0, "CZPlaySoundAction"},
    {177, 40106, 0, "CZPushSurfaceAction"},    {178, 40122, 0, "CZBendDeformAction"},
    {180, 40112, 0, "CZToggleParamAction"},    {181, 40128, 0, "CZSetParamValAction"},
    {182, 40102, 0, "CZPlayAnimAction"},       {183, 40142, 0, "CZPlayMovieAction"},
    {184, 40104, 0, "CZManipObjectAction"},    {185, 40148, 0, "CZManipSelectionAction"},
    {186, 40114, 0, "CZManipCameraAction"},    {187, 0, 0, "CZColorShiftAction"},
    {188, 40110, 0, "CZHyperlinkAction"},      {189, 40116, 0, "CZGeomSwitchAction"},
    {190, 40118, 0, "CZMaterialSwitchAction"}, {191, 40120, 0, "CZPoseSwitchAction"},
    {192, 40126, 0, "CZTooltipTextAction"},    {193, 40130, 0, "CZCameraSwitchAction"},
    {194, 40132, 0, "CZGotoTimeAction"},       {195, 40136, 0, "CZDownloadZWSAction"},
    {196, 40138, 0, "CZControlTimeAction"},    {197, 40144, 0, "CZCustomAction"},
    {198, 40146, 0, "CZDeleteAction"},
};

const SZFactoryRow s_Sensors[] = {
    {201, 40500, 0, "CZMouseSensor"},       {202, 40502, 0, "CZKeyboardSensor"},
    {203, 40504, 0, "CZTimeSensor"},        {204, 40506, 0, "CZBrowserSensor"},
    {205, 40400, 0, "CZProximitySensor"},   {207, 40402, 0, "CZPositionSensor"},
    {208, 40404, 0, "CZOrientationSensor"}, {209, 40406, 0, "CZDownloadSensor"},
    {211, 40508, 0, "CZTimePulseSensor"},   {212, 40510, 0, "CZFrameRateSensor"},
    {213, 40408, 0, "CZParamChangeSensor"}, {214, 40410, 0, "CZParamRangeSensor"},
    {215, 40412, 0, "CZCustomSensor"},      {216, 40512, 0, "CZSelectionSensor"},
};

// Behaviours are created one per behaviour record, never looked up by tag.
const SZFactoryRow s_Behaviors[] = {
    {kZClassBehavior, 0, 0, "CZBehavior"},
};

template <size_t N>
constexpr int CountOf(const SZFactoryRow (&)[N]) {
  return static_cast<int>(N);
}

std::map<int32_t, ZEntityCreator>& Creators() {
  static std::map<int32_t, ZEntityCreator> creators;
  return creators;
}

bool IsOfFamily(const CZEntity* pEntity, CZEntityFactory::EZFamily eFamily) {
  switch (eFamily) {
    case CZEntityFactory::kFamilyObject:
      return pEntity->IsObject();
    case CZEntityFactory::kFamilyProperty:
      return pEntity->IsProperty();
    case CZEntityFactory::kFamilyDataMap:
      return pEntity->IsDataMap();
    case CZEntityFactory::kFamilyProcessor:
      return pEntity->IsProcessor();
    case CZEntityFactory::kFamilyAction:
      return pEntity->IsAction();
    case CZEntityFactory::kFamilySensor:
      return pEntity->IsSensor();
    case CZEntityFactory::kFamilyBehavior:
      return pEntity->IsBehavior();
    default:
      return false;
  }
}

bool IsInAnyTable(int32_t nClassID) {
  for (int f = 0; f < CZEntityFactory::kFamilyCount; ++f)
    if (CZEntityFactory::FindRowByID(static_cast<CZEntityFactory::EZFamily>(f), nClassID)) return true;
  return false;
}

template <class T>
ZEntityCreator CreatorOf() {
  return []() -> CZEntity* { return new T(); };
}

}  // namespace

CZEntityFactory::CZEntityFactory() {
  RegisterObjectModelClasses();
}

CZEntityFactory::~CZEntityFactory() {}

void CZEntityFactory::RegisterClass(int32_t nClassID, ZEntityCreator pfnCreate) {
  if (pfnCreate) {
    Creators()[nClassID] = pfnCreate;
  } else {
    Creators().erase(nClassID);
  }
}

ZEntityCreator CZEntityFactory::FindCreator(int32_t nClassID) {
  auto it = Creators().find(nClassID);
  return it == Creators().end() ? nullptr : it->second;
}

namespace {
std::map<uint16_t, int32_t>& ExtraTags() {
  static std::map<uint16_t, int32_t> s_Tags;
  return s_Tags;
}
}  // namespace

void CZEntityFactory::RegisterChunkTag(uint16_t nTag, int32_t nClassID) {
  if (nClassID < 0)
    ExtraTags().erase(nTag);
  else
    ExtraTags()[nTag] = nClassID;
}

int32_t CZEntityFactory::FindClassForTag(uint16_t nTag) {
  auto it = ExtraTags().find(nTag);
  return it == ExtraTags().end() ? -1 : it->second;
}

void CZEntityFactory::RegisterObjectModelClasses() {
  // A class registered already (a test's stand-in, say) keeps its creator.
  struct {
    int32_t nClassID;
    ZEntityCreator pfnCreate;
  } const classes[] = {
      {kZClassNullObject, CreatorOf<CZNullObject>()},
      {kZClassCompositeObject, CreatorOf<CZCompositeObject>()},
      {kZClassWorld, CreatorOf<CZWorld>()},
      {kZClassBehavior, CreatorOf<CZBehavior>()},
      {kZClassClock, CreatorOf<CZClock>()},
      {kZClassOriAnimDriver, CreatorOf<CZOriAnimDriver>()},
      {kZClassFloatAnimDriver, CreatorOf<CZFloatAnimDriver>()},
      {kZClassVct2AnimDriver, CreatorOf<CZVct2AnimDriver>()},
      {kZClassVct3AnimDriver, CreatorOf<CZVct3AnimDriver>()},
      {kZClassBoolAnimDriver, CreatorOf<CZBoolAnimDriver>()},
      {kZClassColorAnimDriver, CreatorOf<CZColorAnimDriver>()},
      {kZClassLongAnimDriver, CreatorOf<CZLongAnimDriver>()},
      {kZClassGeomAnimDriver, CreatorOf<CZGeomAnimDriver>()},
      {kZClassKSPosAnimDriver, CreatorOf<CZKSPosAnimDriver>()},
      {kZClassKSOriAnimDriver, CreatorOf<CZKSOriAnimDriver>()},
      {kZClassKSSclAnimDriver, CreatorOf<CZKSSclAnimDriver>()},
      {kZClassKeyedAnimMapFloat, CreatorOf<CZKeyedAnimMap_Float>()},
      {kZClassKeyedAnimMapBool, CreatorOf<CZKeyedAnimMap_Bool>()},
      {kZClassKeyedAnimMapLong, CreatorOf<CZKeyedAnimMap_Long>()},
      {kZClassKeyedAnimMapVct2, CreatorOf<CZKeyedAnimMap_Vct2>()},
      {kZClassKeyedAnimMapVct3, CreatorOf<CZKeyedAnimMap_Vct3>()},
      {kZClassKeyedAnimMapOri, CreatorOf<CZKeyedAnimMap_Ori>()},
      {kZClassKeyedAnimMapGeom, CreatorOf<CZKeyedAnimMap_Geom>()},
      {kZClassKeyedAnimMapColor, CreatorOf<CZKeyedAnimMap_Color>()},
  };
  for (const auto& entry : classes)
    if (!FindCreator(entry.nClassID)) RegisterClass(entry.nClassID, entry.pfnCreate);
}

const SZFactoryRow* CZEntityFactory::GetRows(EZFamily eFamily, int* pCount) {
  const SZFactoryRow* pRows = nullptr;
  int nCount = 0;
  switch (eFamily) {
    case kFamilyObject:
      pRows = s_Objects;
      nCount = CountOf(s_Objects);
      break;
    case kFamilyProperty:
      pRows = s_Properties;
      nCount = CountOf(s_Properties);
      break;
    case kFamilyDataMap:
      pRows = s_DataMaps;
      nCount = CountOf(s_DataMaps);
      break;
    case kFamilyProcessor:
      pRows = s_Processors;
      nCount = CountOf(s_Processors);
      break;
    case kFamilyAction:
      pRows = s_Actions;
      nCount = CountOf(s_Actions);
      break;
    case kFamilySensor:
      pRows = s_Sensors;
      nCount = CountOf(s_Sensors);
      break;
    case kFamilyBehavior:
      pRows = s_Behaviors;
      nCount = CountOf(s_Behaviors);
      break;
    default:
      break;
  }
  if (pCount) *pCount = nCount;
  return pRows;
}

const SZFactoryRow* CZEntityFactory::FindRowByTag(EZFamily eFamily, uint16_t nTag) {
  if (nTag == 0) return nullptr;  // 0 marks the rows created by id only
  int nCount = 0;
  const SZFactoryRow* pRows = GetRows(eFamily, &nCount);
  for (int i = 0; i < nCount; ++i)
    if (pRows[i].m_nTag == nTag) return &pRows[i];
  return nullptr;
}

const SZFactoryRow* CZEntityFactory::FindRowByID(EZFamily eFamily, int32_t nClassID) {
  int nCount = 0;
  const SZFactoryRow* pRows = GetRows(eFamily, &nCount);
  for (int i = 0; i < nCount; ++i)
    if (pRows[i].m_nClassID == nClassID) return &pRows[i];
  return nullptr;
}

bool CZEntityFactory::IsEmptyTag(EZFamily eFamily, uint16_t nTag) {
  return (eFamily == kFamilyObject && nTag == kTagEmptyObject) ||
         (eFamily == kFamilyDataMap && nTag == kTagEmptyDataMap);
}

int CZEntityFactory::SkipChunk(CZIStream& stream, uint16_t nTag) {
  // Without a record length nothing tells where the record ends.
  if (!stream.AreBlocksEnabled()) return kZReadError;
  int nResult = stream.BeginBlock();
  if (nResult < 0) return kZReadError;
  nResult = stream.SkipToBlockEnd();
  if (nResult < 0) return kZReadError;
  uint16_t nTail = 0;
  nResult = stream.ReadWord(nTail);
  if (nResult < 0) return kZReadError;
  return nTail == static_cast<uint16_t>(nTag + 1) ? kZOk : kZReadError;
}

CZEntity* CZEntityFactory::CreateEntity(int32_t nClassID) {
  ZEntityCreator pfnCreate = FindCreator(nClassID);
  return pfnCreate ? pfnCreate() : nullptr;
}

CZEntity* CZEntityFactory::CreateInFamily(EZFamily eFamily, int32_t nClassID) {
  // Ids of another family's table never come out of this one. An id that no
  // table names is a stand-in class registered by a test or a tool.
  if (!FindRowByID(eFamily, nClassID) && IsInAnyTable(nClassID)) return nullptr;
  CZEntity* pEntity = CreateEntity(nClassID);
  if (pEntity && !IsOfFamily(pEntity, eFamily)) {
    FreeEntity(pEntity);
    return nullptr;
  }
  return pEntity;
}

int CZEntityFactory::CreateByTag(EZFamily eFamily, uint16_t nTag, CZEntity** ppEntity) {
  *ppEntity = nullptr;
  if (IsEmptyTag(eFamily, nTag)) return kZOk;
  const SZFactoryRow* pRow = FindRowByTag(eFamily, nTag);
  if (!pRow) {
    int32_t nClassID = FindClassForTag(nTag);
    if (nClassID == 0) return kZOk;
    CZEntity* pEntity = nClassID > 0 ? CreateInFamily(eFamily, nClassID) : nullptr;
    if (!pEntity) return kZUnknownTag;
    *ppEntity = pEntity;
    return kZOk;
  }
  CZEntity* pEntity = CreateInFamily(eFamily, pRow->m_nClassID);
  // A class whose library has not registered is unknown to this player.
  if (!pEntity) return kZUnknownTag;
  if (pRow->m_nGroupKind != 0) static_cast<CZCompositeObject*>(pEntity)->SetGroupKind(pRow->m_nGroupKind);
  *ppEntity = pEntity;
  return kZOk;
}

CZObject* CZEntityFactory::CreateObject(int32_t nClassID) {
  return static_cast<CZObject*>(CreateInFamily(kFamilyObject, nClassID));
}

CZProperty* CZEntityFactory::CreateProperty(int32_t nClassID) {
  return static_cast<CZProperty*>(CreateInFamily(kFamilyProperty, nClassID));
}

CZDataMap* CZEntityFactory::CreateDataMap(int32_t nClassID) {
  return static_cast<CZDataMap*>(CreateInFamily(kFamilyDataMap, nClassID));
}

CZProcessor* CZEntityFactory::CreateProcessor(int32_t nClassID) {
  return static_cast<CZProcessor*>(CreateInFamily(kFamilyProcessor, nClassID));
}

CZAction* CZEntityFactory::CreateAction(int32_t nClassID) {
  return static_cast<CZAction*>(CreateInFamily(kFamilyAction, nClassID));
}

CZSensor* CZEntityFactory::CreateSensor(int32_t nClassID) {
  return static_cast<CZSensor*>(CreateInFamily(kFamilySensor, nClassID));
}

CZBehavior* CZEntityFactory::CreateBehavior() {
  return static_cast<CZBehavior*>(CreateInFamily(kFamilyBehavior, kZClassBehavior));
}

int CZEntityFactory::CreateObjectByTag(uint16_t nTag, CZObject** ppObject) {
  CZEntity* pEntity = nullptr;
  int nResult = CreateByTag(kFamilyObject, nTag, &pEntity);
  *ppObject = static_cast<CZObject*>(pEntity);
  return nResult;
}

int CZEntityFactory::CreatePropertyByTag(uint16_t nTag, CZProperty** ppProperty) {
  CZEntity* pEntity = nullptr;
  int nResult = CreateByTag(kFamilyProperty, nTag, &pEntity);
  *ppProperty = static_cast<CZProperty*>(pEntity);
  return nResult;
}

int CZEntityFactory::CreateDataMapByTag(uint16_t nTag, CZDataMap** ppDataMap) {
  CZEntity* pEntity = nullptr;
  int nResult = CreateByTag(kFamilyDataMap, nTag, &pEntity);
  *ppDataMap = static_cast<CZDataMap*>(pEntity);
  return nResult;
}

int CZEntityFactory::CreateProcessorByTag(uint16_t nTag, CZProcessor** ppProcessor) {
  CZEntity* pEntity = nullptr;
  int nResult = CreateByTag(kFamilyProcessor, nTag, &pEntity);
  *ppProcessor = static_cast<CZProcessor*>(pEntity);
  return nResult;
}

int CZEntityFactory::CreateActionByTag(uint16_t nTag, CZAction** ppAction) {
  CZEntity* pEntity = nullptr;
  int nResult = CreateByTag(kFamilyAction, nTag, &pEntity);
  *ppAction = static_cast<CZAction*>(pEntity);
  return nResult;
}

int CZEntityFactory::CreateSensorByTag(uint16_t nTag, CZSensor** ppSensor) {
  CZEntity* pEntity = nullptr;
  int nResult = CreateByTag(kFamilySensor, nTag, &pEntity);
  *ppSensor = static_cast<CZSensor*>(pEntity);
  return nResult;
}

void CZEntityFactory::DestroyObject(CZObject* pObject) {
  FreeEntity(pObject);
}

void CZEntityFactory::DestroyProperty(CZProperty* pProperty) {
  FreeEntity(pProperty);
}

void CZEntityFactory::DestroyDataMap(CZDataMap* pDataMap) {
  FreeEntity(pDataMap);
}

void CZEntityFactory::DestroyProcessor(CZProcessor* pProcessor) {
  FreeEntity(pProcessor);
}

void CZEntityFactory::DestroyAction(CZAction* pAction) {
  FreeEntity(pAction);
}

void CZEntityFactory::DestroySensor(CZSensor* pSensor) {
  FreeEntity(pSensor);
}

void CZEntityFactory::DestroyBehavior(CZBehavior* pBehavior) {
  FreeEntity(pBehavior);
}

void CZEntityFactory::FreeEntity(CZEntity* pEntity) {
  delete pEntity;
}
