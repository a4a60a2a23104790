/*
 * Works on the links between objects: it finds the constraints acting on a kinematic state,
 * combines the moves they still allow, creates and rebuilds generated constraints, and measures
 * how far a linked group can move before its boxes meet obstacles. Constraints are reached in two
 * steps, from a state's writer processors to its pose mixers and from a mixer to the constraints
 * writing into it; ZCollectLinkedObjects goes the other way, through the reader processors.
 * ZComputeFreeMoveLimits joins the link walk, the box helpers and ZObstacleLimits. It uses the
 * objects' mark flag as shared scratch, so it must not run while other code relies on those marks.
 */
#include "ZKinematicRelations.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "CZCompositeObject.h"
#include "CZMacroObjectInfoBase.h"
#include "CZMatrix4.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "IZConstraint.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"

namespace {

constexpr uint32_t kMacroInfoCollides = kZMacroInfoObstacle;

CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

// The first owner of a state when it is an object.
CZObject* FirstObjectOwner(const CZProperty* pState) {
  CZEntity* pOwner = pState && pState->GetOwnerCount() > 0 ? pState->GetOwnerAt(0) : nullptr;
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

// Calls visit(constraint) for every constraint writing into a pose mixer that writes the state.
template <class Visit>
void ForEachMixerConstraint(const CZFullKS* pState, Visit visit) {
  if (!pState) return;
  // Copies of the lists: a visitor may make the framework change them.
  std::vector<IZPoseMixer*> mixers;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i)
    if (IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(writers.GetAt(i))) mixers.push_back(pMixer);
  for (IZPoseMixer* pMixer : mixers) {
    std::vector<IZConstraint*> constraints;
    const CZProcessorPtrFArray& inputs = pMixer->GetWriterProcessors();
    for (int i = 0; i < inputs.GetCount(); ++i)
      if (IZConstraint* pCns = ZKindCast<IZConstraint>(inputs.GetAt(i))) constraints.push_back(pCns);
    // The copied lists keep the loops steady, but they hold plain pointers: a visitor must not
    // delete a mixer or constraint that is still to be visited. The callers here collect first and
    // delete after the walk.
    for (IZConstraint* pCns : constraints) visit(pCns);
  }
}

// The constraint of the class writing into the mixer of the level.
IZConstraint* FindConstraintAtLevel(const CZFullKS* pState, int32_t nLevel, int32_t nClassID) {
  IZPoseMixer* pMixer = CZFullKS::FindPoseMixer(pState, nLevel);
  if (!pMixer) return nullptr;
  const CZProcessorPtrFArray& inputs = pMixer->GetWriterProcessors();
  for (int i = 0; i < inputs.GetCount(); ++i) {
    CZProcessor* p = inputs.GetAt(i);
    // The first processor that answers the class id ends the search, even if it then turns out not
    // to be an IZConstraint and the result is null.
    if (p && p->IsKindOf(nClassID)) return ZKindCast<IZConstraint>(p);
  }
  return nullptr;
}

// Appends to the list without emptying it. Callers get a list of their own, which they can walk
// while deleting processors from the mixers.
void CollectConstraintsOfClass(const CZFullKS* pState, int32_t nClassID, bool bGeneratedOnly,
                               CZProcessorPtrFArray& list) {
  ForEachMixerConstraint(pState, [&](IZConstraint* pCns) {
    if (!pCns->IsKindOf(nClassID)) return;
    if (bGeneratedOnly && !pCns->IsGenerated()) return;
    list.Append(pCns);
  });
}

// A point as the value of a limit, or null.
const CZVector3* PointOf(const CZTypedValue& value) {
  return value.GetVector3();
}

bool SegmentOf(const CZTypedValue& value, CZVector3& a, CZVector3& b) {
  const CZVector3PtrArray* pList = value.GetVector3List();
  // The first two points must be present, further ones are ignored, and a and b stay untouched on
  // failure.
  if (!pList || pList->GetCount() < 2 || !pList->GetAt(0) || !pList->GetAt(1)) return false;
  a = *pList->GetAt(0);
  b = *pList->GetAt(1);
  return true;
}

// Empty, with no type: Clear alone keeps the type code.
void EmptyValue(CZTypedValue& value) {
  value.Clear();
  value.SetTypeWord(kZValueEmpty);
}

// The limits of every enabled constraint on the state: the first answer is
// converted into the state's space; a second one leaves no limit at all, and
// no later one refills it.
template <class Ask, class Convert>
int CombineLimits(CZFullKS* pState, CZTypedValue& out, Ask ask, Convert convert) {
  EmptyValue(out);
  int nAnswer = kZLimitNone;
  bool bAnswered = false, bConflict = false;
  ForEachMixerConstraint(pState, [&](IZConstraint* pCns) {
    // The walk cannot be broken off, so after a conflict the remaining visits do nothing.
    if (bConflict || !pCns->IsEnabled()) return;
    CZTypedValue scratch;
    int n = ask(pCns, scratch);
    // A constraint counts as having answered only if it filled the value; its number alone is
    // ignored.
    if (scratch.GetType() == kZValueEmpty) return;
    if (bAnswered) {
      EmptyValue(out);
      nAnswer = kZLimitNone;
      bConflict = true;
      return;
    }
    bAnswered = true;
    nAnswer = n;
    // Converted at once, while scratch still exists. If the value does not have the form that n
    // calls for, out stays empty although n is still returned.
    convert(n, scratch);
  });
  return nAnswer;
}

float MagnitudeAtLeast(float f, float fMin) {
  // With fMin 0.01, 0.004 becomes 0.01, -0.004 becomes -0.01 and 0 becomes 0.01.
  if (std::fabs(f) >= fMin) return f;
  return f < 0.0f ? -fMin : fMin;
}

}  // namespace

// State queries.

IZPoseMixer* CZFullKS::FindPoseMixer(const CZFullKS* pState, int32_t nLevel) {
  if (!pState) return nullptr;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(writers.GetAt(i));
    if (pMixer && pMixer->GetPriority() == nLevel) return pMixer;
  }
  return nullptr;
}

IZGroupConstraint* CZFullKS::FindGroupCns(const CZFullKS* pState) {
  // Whatever answers the group constraint's id derives from the pose-constraint layer.
  return static_cast<IZGroupConstraint*>(FindConstraintAtLevel(pState, kZLevelGroupCns, kZClassGroupCns));
}

IZConstraint* CZFullKS::FindCurveCns(const CZFullKS* pState) {
  // The direction level is searched first, so a curve constraint there hides one at the pose
  // level.
  if (IZConstraint* pCns = FindConstraintAtLevel(pState, kZLevelDirection, kZClassCurveCns)) return pCns;
  return FindConstraintAtLevel(pState, kZLevelPoseCns, kZClassCurveCns);
}

void CZFullKS::CollectGeneratedConstraints(const CZFullKS* pState, CZProcessorPtrFArray& list) {
  CollectConstraintsOfClass(pState, kZClassConstraint, true, list);
}

void CZFullKS::CollectJointConstraints(const CZFullKS* pState, CZProcessorPtrFArray& list) {
  CollectConstraintsOfClass(pState, kZClassJointCns, false, list);
}

void CZFullKS::ToLocalRotation(const CZFullKS* pState, const CZOri& r, CZOri& out) {
  if (!pState) {
    out.Assign(r);
    return;
  }
  // This overwrites out before r is read, so r must not be the same object as out.
  out.SetInverse(pState->GetRotationRef());
  out.Prepend(r);
}

// Sees to it that the snapshot is held by the highest-priority writer among the state's pose
// mixers and rigid-body simulators, leaving out pExcluded. With mixers of priority 10 and 20, the
// second holding the snapshot, excluding the second makes it release and the first take over.
void CZFullKS::SwitchActiveWriter(CZFullKS* pState, CZProcessor* pExcluded) {
  if (!pState) return;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  CZProcessor* pTop = nullptr;
  CZProcessor* pHolder = nullptr;
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* p = writers.GetAt(i);
    IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(p);
    IZRigidBodySimulator* pSim = ZKindCast<IZRigidBodySimulator>(p);
    if (!pMixer && !pSim) continue;
    // Looked for before the exclusion test, so that an excluded writer can still be found as the
    // holder and made to release.
    if ((pMixer && pMixer->HasSnapshot()) || (pSim && pSim->HasSnapshot())) pHolder = p;
    if (p == pExcluded) continue;
    // On equal priority the earlier writer stays on top.
    if (!pTop || p->GetPriority() > pTop->GetPriority()) pTop = p;
  }
  // Also ends the call when there is neither a candidate nor a holder.
  if (pTop == pHolder) return;
  // The old holder releases before the new one takes over, so the handover does not leave two
  // holders.
  if (pHolder) {
    if (IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(pHolder))
      pMixer->ReleaseSnapshot();
    else if (IZRigidBodySimulator* pSim = ZKindCast<IZRigidBodySimulator>(pHolder))
      pSim->ReleaseSnapshot();
  }
  if (pTop) {
    if (IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(pTop))
      pMixer->EnsureSnapshot();
    else if (IZRigidBodySimulator* pSim = ZKindCast<IZRigidBodySimulator>(pTop))
      pSim->EnsureDynamics();
  }
}

// Recomputes what the members' group constraints store, relative to the placement passed in; the
// members' own states are only read. nParamID tells which parts of the group's placement change.
void CZFullKS::UpdateGroupMemberOffsets(CZFullKS* pGroup, const CZVector3& position, const CZOri& rotation,
                                        const CZVector3& scale, int32_t nParamID) {
  CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(FirstObjectOwner(pGroup));
  if (!pComposite || !pComposite->IsComposite() || pComposite->IsWorld()) return;
  bool bRotation =
      nParamID == kZParamKSRotation || nParamID == kZParamKSPosRot || nParamID == kZParamKSPosRotScale;
  bool bScale =
      nParamID == kZParamKSScale || nParamID == kZParamKSPosScale || nParamID == kZParamKSPosRotScale;
  // Turning or scaling the group also changes where a member sits in the group's frame, so the
  // position offsets are recomputed in those cases too.
  bool bPosition = bRotation || bScale || nParamID == kZParamKSPosition;
  if (!bPosition) return;
  CZMatrix4 toNewLocal;
  // Built from the arguments, not from what pGroup holds at the moment.
  toNewLocal.SetInverseTRS(position, rotation, scale);
  CZOri inverse;
  if (bRotation) inverse.SetInverse(rotation);
  for (int i = 0; i < pComposite->GetMemberCount(); ++i) {
    CZObject* pMember = pComposite->GetMemberAt(i);
    CZFullKS* pState = StateOf(pMember);
    IZGroupConstraint* pCns = FindGroupCns(pState);
    if (!pCns) continue;
    CZVector3 offset;
    offset.SetTransformedPoint(pState->GetPosition(), toNewLocal);
    pCns->SetPositionOffset(offset);
    if (bRotation) {
      CZOri memberRotation, relative;
      pState->GetRotation(memberRotation);
      relative.SetProduct(inverse, memberRotation);
      pCns->SetRotationOffset(relative);
    }
    if (bScale) {
      CZVector3 ratios;
      const CZVector3& s = pState->GetScale();
      for (int k = 0; k < 3; ++k) {
        // The offset is the member's scale divided by the group's: 3 in a group of 2 gives 1.5. A
        // zero group component gives plus or minus FLT_MAX in place of a division by zero, and the
        // next line keeps the ratio at least 0.01 in size, so it cannot collapse to zero.
        float f = scale[k] != 0.0f ? s[k] / scale[k] : (s[k] < 0.0f ? -FLT_MAX : FLT_MAX);
        ratios[k] = MagnitudeAtLeast(f, 0.01f);
      }
      pCns->SetScaleOffset(ratios);
    }
  }
}

// Limits of interactive moves.

int ZGetAllowedTranslation(CZFullKS* pState, CZTypedValue& out) {
  return CombineLimits(
      pState, out, [](IZConstraint* pCns, CZTypedValue& value) { return pCns->GetAllowedTranslation(value); },
      [&](int n, const CZTypedValue& value) {
        CZVector3 a, b;
        // The answer's number decides the conversion. A fixed point takes the full global-to-local
        // transform, while an axis is a direction and is only rotated, so the state's position and
        // scale do not affect it.
        if (n == kZLimitFixed) {
          if (const CZVector3* p = PointOf(value)) {
            pState->GlobalToLocalPoint(*p, a);
            out.SetVector3(a);
          }
        } else if (n == kZLimitAlongAxis) {
          if (const CZVector3* p = PointOf(value)) {
            pState->GetRotationRef().InverseRotate(*p, a);
            out.SetVector3(a);
          }
        } else if (SegmentOf(value, a, b)) {
          // Two end points become the box they span in the state's space: local ends (1, 0, 0) and
          // (0, 2, 0) give a box from (0, 0, 0) to (1, 2, 0). The box can therefore hold points
          // that are not on the segment.
          CZVector3 la, lb;
          pState->GlobalToLocalPoint(a, la);
          pState->GlobalToLocalPoint(b, lb);
          CZBox3D box;
          box.AddPoint(la);
          box.AddPoint(lb);
          out.SetBox(box);
        }
      });
}

// Follows ZGetAllowedTranslation, except that an answer other than fixed or along an axis keeps
// its number and leaves out empty.
int ZGetAllowedRotation(CZFullKS* pState, CZTypedValue& out) {
  return CombineLimits(
      pState, out, [](IZConstraint* pCns, CZTypedValue& value) { return pCns->GetAllowedRotation(value); },
      [&](int n, const CZTypedValue& value) {
        if (n == kZLimitFixed) {
          if (const CZOri* p = value.GetOri()) {
            CZOri local;
            CZFullKS::ToLocalRotation(pState, *p, local);
            out.SetOri(local);
          }
        } else if (n == kZLimitAlongAxis) {
          if (const CZVector3* p = PointOf(value)) {
            CZVector3 axis;
            pState->GetRotationRef().InverseRotate(*p, axis);
            out.SetVector3(axis);
          }
        }
      });
}

// Linked objects.

void ZCollectLinkedObjects(CZObject* pObject, CZObjectPtrFArray& list) {
  // The list is not emptied first. Objects already in it count as visited: they are neither added
  // again nor followed further.
  if (!pObject) return;
  // Depth first with an explicit stack: chains of constrained objects can be long.
  struct Frame {
    CZObject* m_pObject;
    // Index of the next reader to try when the walk comes back to this object.
    int m_nNext;
  };
  std::vector<Frame> stack;
  stack.push_back({pObject, 0});
  while (!stack.empty()) {
    // A reference into the vector: the push_back at the end of the pass may move the frames, so
    // top must not be used after it.
    Frame& top = stack.back();
    CZObject* pCurrent = top.m_pObject;
    CZFullKS* pState = StateOf(pCurrent);
    if (!pState) {
      stack.pop_back();
      continue;
    }
    const CZProcessorPtrFArray& readers = pState->GetReaderProcessors();
    if (top.m_nNext == 0) list.Reserve(list.GetCount() + readers.GetCount());
    CZObject* pNext = nullptr;
    while (top.m_nNext < readers.GetCount() && !pNext) {
      IZConstraint* pCns = ZKindCast<IZConstraint>(readers.GetAt(top.m_nNext++));
      if (!pCns || !pCns->IsEnabled()) continue;
      CZKinematicStateBase* pConstrained = pCns->GetConstrainedKS();
      if (!pConstrained || pConstrained == pState || pConstrained->GetOwnerCount() == 0) continue;
      CZObject* pOwner = FirstObjectOwner(pConstrained);
      if (!pOwner) continue;
      // Objects inside a composite are not reported as links of that composite, though they can
      // still be reached from another object.
      if (pCurrent->IsComposite() && pOwner->HasAncestor(pCurrent)) continue;
      CZTypedValue scratch;
      // The call is made for its number: above 2 the constraint makes no link. The value itself is
      // dropped.
      if (pCns->GetAllowedTranslation(scratch) > 2) continue;
      // A cycle back to the object itself adds nothing: the object is never its own link.
      if (pOwner == pObject || list.Contains(pOwner)) continue;
      pNext = pOwner;
    }
    if (!pNext) {
      stack.pop_back();
      continue;
    }
    // Entering the object in the list before descending is what ends cycles. With A leading to B,
    // B to C and C back to B, a walk from A gives B, C and stops.
    list.Append(pNext);
    stack.push_back({pNext, 0});
  }
}

// Generated constraints.

void ZEmptyRebuildHook() {}
void ZEmptyConstraintHook() {}

IZConstraint* ZCreatePoseConstraint(IZUniverseMgr* pMgr, CZObject* pReference, CZObject* pSubject) {
  CZFullKS* pSubjectState = StateOf(pSubject);
  if (!pMgr || !pReference || !pSubjectState) return nullptr;
  CZProcessor* pProcessor = pMgr->CreateProcessor(kZClassPoseCns);
  IZPoseConstraint* pCns = pProcessor && pProcessor->IsKindOf(kZClassPoseCns)
                               ? static_cast<IZPoseConstraint*>(pProcessor)
                               : nullptr;
  IZPoseMixer* pMixer = pCns ? pMgr->GetPoseMixer(pSubjectState, kZLevelPoseCns, true) : nullptr;
  // Also reached when the created processor has the wrong class, since no mixer is asked for then.
  // Deleting the processor keeps a failed attempt from leaving one behind.
  if (!pMixer) {
    if (pProcessor) pMgr->DeleteProcessor(pProcessor);
    return nullptr;
  }
  pCns->InitPose(pReference->GetKinematicState(), pMixer, true);
  // This mark is how CollectGeneratedConstraints finds the constraint again for removal or
  // rebuilding.
  pCns->SetGenerated(true);
  pMgr->AddProcessorToCurrentWorld(pCns, true);
  return pCns;
}

IZConstraint* ZCreateContourConstraint(IZUniverseMgr* pMgr, CZObject* pTarget, CZObject* pSubject,
                                       int32_t nModeValue, int32_t nCaptureValue,
                                       const CZKinematicStateBase* pReferenceState, float fFirstRadius,
                                       float fSecondRadius) {
  CZFullKS* pSubjectState = StateOf(pSubject);
  // pTarget is not checked here and goes to InitContour as it is; pReferenceState may be null, and
  // then no reference state is set.
  if (!pMgr || !pSubjectState) return nullptr;
  CZProcessor* pProcessor = pMgr->CreateProcessor(kZClassContourCns);
  IZContourConstraint* pCns = ZKindCast<IZContourConstraint>(pProcessor);
  IZPoseMixer* pMixer = pCns ? pMgr->GetPoseMixer(pSubjectState, kZLevelPoseCns, true) : nullptr;
  if (!pMixer) {
    if (pProcessor) pMgr->DeleteProcessor(pProcessor);
    return nullptr;
  }
  pCns->InitContour(pSubjectState, pTarget, pMixer);
  pCns->SetParamBool(kZParamContourFlagA, true);
  pCns->SetParamBool(kZParamContourFlagB, true);
  pCns->SetParamBool(kZParamContourFlagC, false);
  pCns->SetContourMode(nModeValue);
  // False makes the constraint capture its offsets.
  pCns->SetParamBool(kZParamContourNoCapture, false);
  pCns->SetGenerated(true);
  pCns->SetRadii(fFirstRadius, fSecondRadius);
  pCns->SetCaptureValue(nCaptureValue);
  if (pReferenceState) pCns->SetReferenceState(*pReferenceState);
  // Joins the world last, once its mixer, mode, radii and capture value are in place.
  pMgr->AddProcessorToCurrentWorld(pCns, true);
  return pCns;
}

void ZRemoveGeneratedConstraints(IZUniverseMgr* pMgr, CZObject* pObject) {
  CZFullKS* pState = StateOf(pObject);
  if (!pMgr || !pState) return;
  // Collected first, because deleting a processor can change the mixer lists that the search
  // walks.
  CZProcessorPtrFArray list;
  CZFullKS::CollectGeneratedConstraints(pState, list);
  for (int i = 0; i < list.GetCount(); ++i) pMgr->DeleteProcessor(list.GetAt(i));
  // Has to follow the deletions, which are what can leave a mixer unused.
  pMgr->RemoveUnusedPoseMixers(pState);
}

void ZRebuildGeneratedConstraints(IZUniverseMgr* pMgr, CZObject* pObject, const SZPlacement& placement,
                                  bool bKeep) {
  CZFullKS* pState = StateOf(pObject);
  if (!pMgr || !pState) return;
  CZProcessorPtrFArray list;
  CZFullKS::CollectGeneratedConstraints(pState, list);
  // A class replaces the generated constraints. Class 0 with bKeep resumes or deletes the present
  // ones, and class 0 without bKeep leaves them as they are. A class other than pose or contour
  // still deletes the old ones and creates nothing.
  if (placement.m_nConstraintClass != 0) {
    for (int i = 0; i < list.GetCount(); ++i) pMgr->DeleteProcessor(list.GetAt(i));
    list.RemoveAll();
    IZConstraint* pNew = nullptr;
    if (placement.m_nConstraintClass == kZClassPoseCns) {
      pNew = ZCreatePoseConstraint(pMgr, placement.m_pTarget, pObject);
    } else if (placement.m_nConstraintClass == kZClassContourCns) {
      pNew = ZCreateContourConstraint(pMgr, placement.m_pTarget, pObject, placement.m_nContourMode,
                                      placement.m_nContourCapture, &placement.m_ReferenceState,
                                      placement.m_fFirstRadius, placement.m_fSecondRadius);
    }
    if (pNew) list.Append(pNew);
    // The placement is applied only when a new constraint exists. Recapture comes after the
    // position and rotation are set, so that the constraint works from the new pose and not from
    // the one it was created in.
    if (!list.IsEmpty() && (placement.m_bHasPosition || placement.m_bHasRotation)) {
      if (placement.m_bHasPosition) pState->SetPosition(placement.m_Position);
      if (placement.m_bHasRotation) pState->SetRotation(placement.m_Rotation);
      for (int i = 0; i < list.GetCount(); ++i)
        if (IZConstraint* pCns = ZKindCast<IZConstraint>(list.GetAt(i))) pCns->Recapture();
    }
  } else if (bKeep) {
    for (int i = 0; i < list.GetCount(); ++i) {
      IZConstraint* pCns = ZKindCast<IZConstraint>(list.GetAt(i));
      if (!pCns) continue;
      if (placement.m_bKeepConstraints) {
        // Resumed first, and enabled only if that did not already leave it enabled.
        pCns->ResumeAfterManipulation();
        if (!pCns->IsEnabled()) pMgr->EnableProcessor(pCns);
      } else {
        pMgr->DeleteProcessor(pCns);
      }
    }
    list.RemoveAll();
  }
  // Runs on each path, since any of them may have deleted the last constraint of a mixer.
  pMgr->RemoveUnusedPoseMixers(pState);
}

// Box geometry.

void ZBoxSeparation(const CZBox3D& a, const CZBox3D& b, CZVector3& out) {
  // Gives the shortest shift along one axis that moves b clear of a; a would need the opposite
  // one. With a from 0 to 2 and b from 1.5 to 4 on x, the depths are 0.5 and 4, so x contributes
  // +0.5. The boxes are expected to overlap, which ZBoxOverlapSeparation checks before calling. An
  // empty box gives zero.
  out.SetZero();
  if (a.IsEmpty() || b.IsEmpty()) return;
  bool bKept = false;
  float fBest = 0.0f;
  int nAxis = 0;
  float fSign = 1.0f;
  for (int k = 0; k < 3; ++k) {
    const float fDepths[2] = {a.m_Max[k] - b.m_Min[k], b.m_Max[k] - a.m_Min[k]};
    for (int j = 0; j < 2; ++j) {
      float d = fDepths[j];
      // Written as a negation so that NaN is skipped along with negative depths.
      if (!(d >= 0.0f)) continue;
      // The strict comparison lets the lower axis, and the positive direction on it, win a tie.
      if (!bKept || d < fBest) {
        bKept = true;
        fBest = d;
        nAxis = k;
        fSign = j == 0 ? 1.0f : -1.0f;
      }
    }
  }
  if (bKept) out[nAxis] = fSign * fBest;
}

namespace {
// The corners are carried over one by one because a rotated box has no two corners that always
// give its extent. The result is aligned to the global axes and can be larger than the box: a unit
// square turned by 45 degrees becomes about 1.41 wide. The caller rules out empty boxes.
void EncloseGlobal(const CZBox3D& box, const CZKinematicStateBase* pState, CZBox3D& out) {
  out.SetEmpty();
  for (int i = 0; i < 8; ++i) {
    CZVector3 corner;
    box.GetCorner(i, corner);
    if (pState) pState->LocalToGlobalPointInPlace(corner);
    out.AddPoint(corner);
  }
}
}  // namespace

// Compares the global enclosures, so two rotated boxes can be reported as overlapping although
// they do not touch. The shift in out is global, and out is left untouched when the answer is
// false.
bool ZBoxOverlapSeparation(const CZBox3D& a, const CZKinematicStateBase* pStateA, const CZBox3D& b,
                           const CZKinematicStateBase* pStateB, CZVector3& out) {
  if (a.IsEmpty() || b.IsEmpty()) return false;
  CZBox3D ga, gb;
  EncloseGlobal(a, pStateA, ga);
  EncloseGlobal(b, pStateB, gb);
  if (!ga.Intersects(gb)) return false;
  ZBoxSeparation(ga, gb, out);
  return true;
}

void ZBoxTransformBy(const CZBox3D& box, const CZMatrix4& matrix, CZBox3D& out) {
  // Gathered in a local, so out may be the same object as box.
  CZBox3D result;
  if (!box.IsEmpty()) {
    for (int i = 0; i < 8; ++i) {
      CZVector3 corner;
      box.GetCorner(i, corner);
      corner.TransformPointInPlace(matrix);
      result.AddPoint(corner);
    }
  }
  out = result;
}

void ZBoxAccumulateTransformed(const CZBox3D* pBox, const CZFullKS* pState, CZBox3D& target,
                               const CZFullKS* pReference) {
  // Corners go from pState's space into pReference's, and a null on either side stands for global
  // space. The target is not emptied first, so repeated calls gather several boxes into one.
  if (!pBox || pBox->IsEmpty()) return;
  for (int i = 0; i < 8; ++i) {
    CZVector3 corner, out;
    pBox->GetCorner(i, corner);
    if (pReference && pState) {
      pReference->TransformPointFrom(corner, *pState, out);
    } else if (pReference) {
      pReference->GlobalToLocalPoint(corner, out);
    } else if (pState) {
      pState->LocalToGlobalPoint(corner, out);
    } else {
      out = corner;
    }
    target.AddPoint(out);
  }
}

void ZBoxGetBoundingSphere(const CZBox3D* pBox, const CZKinematicStateBase* pState, CZBoundingSphere& out) {
  if (!pBox || pBox->IsEmpty()) {
    out.Clear();
    return;
  }
  CZVector3 lo = pBox->m_Min, hi = pBox->m_Max;
  if (pState) {
    pState->LocalToGlobalPointInPlace(lo);
    pState->LocalToGlobalPointInPlace(hi);
  }
  // The midpoint of two opposite corners, carried over, is the centre of the transformed box as
  // well.
  CZVector3 centre = (lo + hi) * 0.5f;
  float fRadiusSquared = 0.0f;
  // All eight corners are measured, because a transform may stretch the diagonals differently. A
  // box from (0, 0, 0) to (2, 2, 1) without a state has centre (1, 1, 0.5) and radius 1.5.
  for (int i = 0; i < 8; ++i) {
    CZVector3 corner;
    pBox->GetCorner(i, corner);
    if (pState) pState->LocalToGlobalPointInPlace(corner);
    float d = centre.DistanceSquaredTo(corner);
    if (d > fRadiusSquared) fRadiusSquared = d;
  }
  out.m_Center = centre;
  out.m_fRadius = std::sqrt(fRadiusSquared);
  out.m_fRadiusSquared = out.m_fRadius * out.m_fRadius;
}

bool ZBoxFindOverlapping(const CZBox3D& box, const CZBox3D* pBoxes, int nCount, float fFactor,
                         int* pOutIndex) {
  CZVector3 size;
  box.GetSize(size);
  float fLargest = size[0] > size[1] ? size[0] : size[1];
  if (size[2] > fLargest) fLargest = size[2];
  // The margin grows with the box's longest edge: edges 2, 5 and 3 with a factor of 0.1 give 0.5.
  float fMargin = fFactor * fLargest;
  for (int i = 0; pBoxes && i < nCount; ++i) {
    // The first match in array order is reported, not the one that overlaps most. No match, or a
    // null array, gives index -1.
    if (box.OverlapsBy(pBoxes[i], fMargin)) {
      if (pOutIndex) *pOutIndex = i;
      return true;
    }
  }
  if (pOutIndex) *pOutIndex = -1;
  return false;
}

bool ZBoxPointPush(const CZBox3D& box, const CZFullKS* pState, const CZVector3& c, float r,
                   CZVector3& outContact, CZVector3& outPush) {
  // Tests a sphere of radius r around the global point c against a box that may be rotated.
  // outPush is the shift that moves the box off the sphere, not the sphere off the box.
  if (box.IsEmpty() || !pState) return false;
  CZVector3 centre, size;
  box.GetCenter(centre);
  box.GetSize(size);
  pState->LocalToGlobalPointInPlace(centre);
  const CZVector3& scale = pState->GetScale();
  // Half sizes in global units along the box's own axes; the absolute value covers negative
  // scales. Because the scale is already in them, v below needs only the inverse rotation.
  CZVector3 h(std::fabs(size[0] * 0.5f * scale[0]), std::fabs(size[1] * 0.5f * scale[1]),
              std::fabs(size[2] * 0.5f * scale[2]));
  const CZOri& rotation = pState->GetRotationRef();
  CZVector3 v = c - centre;
  rotation.InverseRotateInPlace(v);
  bool bOutside = false;
  for (int k = 0; k < 3; ++k)
    if (v[k] > h[k] || v[k] < -h[k]) bOutside = true;
  CZVector3 k3, w;
  if (bOutside) {
    // With no radius, a point outside cannot touch the box.
    if (!(r > 0.0f)) return false;
    for (int k = 0; k < 3; ++k) {
      // k3 is the point of the box nearest to the centre of the sphere, and w leads from that
      // centre towards it.
      k3[k] = v[k] > h[k] ? h[k] : (v[k] < -h[k] ? -h[k] : v[k]);
      w[k] = (v[k] > h[k] || v[k] < -h[k]) ? k3[k] - v[k] : 0.0f;
    }
    float d2 = v.DistanceSquaredTo(k3);
    if (!(d2 < r * r)) return false;
    // With a half size of 1, v at 1.5 on x and r 1, the distance is 0.5, so w is 0.5 long towards
    // -x. The face then moves from 1 to 0.5, where the sphere just touches it.
    w.SetLength(r - std::sqrt(d2));
  } else {
    int nAxis = 0;
    bool bPositive = true;
    float fBest = 0.0f;
    bool bKept = false;
    for (int k = 0; k < 3; ++k) {
      // The centre is inside, so the nearest of the six faces is looked for: distance to the
      // positive face first, then to the negative one.
      const float fDist[2] = {h[k] - v[k], std::fabs(-h[k] - v[k])};
      for (int j = 0; j < 2; ++j) {
        if (!bKept || fDist[j] < fBest) {
          bKept = true;
          fBest = fDist[j];
          nAxis = k;
          bPositive = j == 0;
        }
      }
    }
    k3 = v;
    // The contact is the centre moved to a distance r beyond the nearest face. With a half size of
    // 1, v at 0.8 and r 0.5 it lies at 1.5, and the push is -(0.2 + 0.5) = -0.7, which brings the
    // face to 0.3, the near side of the sphere.
    k3[nAxis] = bPositive ? h[nAxis] + r : -(h[nAxis] + r);
    w.SetZero();
    w[nAxis] = bPositive ? -(fBest + r) : fBest + r;
  }
  rotation.Rotate(k3, outContact);
  // Only the contact is a position and needs the centre added; the push is a displacement.
  outContact += centre;
  rotation.Rotate(w, outPush);
  return true;
}

void ZRotationBetweenPoints(const CZVector3& p, const CZKinematicStateBase* pA, const CZVector3& q,
                            const CZKinematicStateBase* pB, CZOri& out) {
  out.SetIdentity();
  if (!pA || !pB) return;
  CZVector3 P, Q;
  pA->LocalToGlobalPoint(p, P);
  pB->LocalToGlobalPoint(q, Q);
  CZVector3 u = P - pB->GetPosition();
  // Coinciding points need no turn, and a point at pB's origin has no direction to turn from or
  // to, so the identity stays.
  if ((P - Q).IsNearlyZero(1e-6f) || q.IsNearlyZero(1e-6f) || u.IsNearlyZero(1e-6f)) return;
  // Turns about pB's position so that q comes to lie in the direction of p. Only the direction is
  // matched: unequal distances leave the points apart.
  out.SetFromTo(Q - pB->GetPosition(), u);
}

bool ZIsCollisionParticipant(CZObject* pObject) {
  if (!pObject || !pObject->GetKinematicState()) return false;
  if (!pObject->HasFlag(kZObjFlagVisible) || !pObject->HasFlag(kZObjFlagMacroInfo)) return false;
  CZMacroObjectInfoBase* pInfo = pObject->GetMacroObjectInfo();
  return pInfo && (pInfo->GetInfoFlags() & kMacroInfoCollides) != 0;
}

// Narrows lo and hi, coordinates in pState's space, to where the box from groupMin to groupMax
// would meet one obstacle. It only raises lo and lowers hi, so one call per obstacle leaves the
// nearest limits. The caller must set the starting values.
void ZObstacleLimits(const CZKinematicStateBase* pState, const CZKinematicStateBase* pObstacleState,
                     const CZBox3D& obstacleBox, const CZVector3& groupMin, const CZVector3& groupMax,
                     const CZVector3& margins, CZVector3& lo, CZVector3& hi) {
  if (!pState || !pObstacleState || obstacleBox.IsEmpty()) return;
  CZMatrix4 toGlobal, toLocal, m;
  pObstacleState->GetLocalToGlobalMatrix(toGlobal);
  pState->GetInverseMatrix(toLocal);
  // From the obstacle's space to global, then into pState's. The enclosing box taken afterwards
  // can be larger than a rotated obstacle.
  m.SetProduct(toGlobal, toLocal);
  CZBox3D b;
  ZBoxTransformBy(obstacleBox, m, b);
  bool bOverlap[3];
  // The margins shrink the moving box on both sides, so touching or cutting in by less than the
  // margin does not count as overlap.
  for (int i = 0; i < 3; ++i)
    bOverlap[i] = groupMin[i] + margins[i] < b.m_Max[i] && groupMax[i] - margins[i] > b.m_Min[i];
  for (int k = 0; k < 3; ++k) {
    // An obstacle limits an axis only if the boxes overlap on the other two and not on this one;
    // otherwise the move passes beside it, or the boxes already overlap.
    if (bOverlap[k] || !bOverlap[(k + 1) % 3] || !bOverlap[(k + 2) % 3]) continue;
    if (groupMin[k] + margins[k] <= b.m_Max[k] && groupMax[k] - margins[k] < b.m_Min[k]) {
      // The limit is not set behind the box's own face. With groupMax 5, margin 0.1 and an
      // obstacle starting at 4.95 it is 5, so the free distance is 0 and not -0.05.
      float f = b.m_Min[k] > groupMax[k] ? b.m_Min[k] : groupMax[k];
      if (f < hi[k]) hi[k] = f;
    }
    if (b.m_Max[k] < groupMin[k] + margins[k]) {
      float f = b.m_Max[k] < groupMin[k] ? b.m_Max[k] : groupMin[k];
      if (f > lo[k]) lo[k] = f;
    }
  }
}

// Gives the free distances along the object's own axes, as local gaps multiplied by its scale,
// with FLT_MAX where nothing blocks. An object that does not take part in collisions gives false
// and FLT_MAX throughout.
bool ZComputeFreeMoveLimits(CZObject* pObject, const CZObjectPtrFArray& obstacles, float fMargin,
                            CZVector3& outNegative, CZVector3& outPositive) {
  outNegative.Set(FLT_MAX, FLT_MAX, FLT_MAX);
  outPositive.Set(FLT_MAX, FLT_MAX, FLT_MAX);
  if (!ZIsCollisionParticipant(pObject)) return false;
  const CZKinematicStateBase* pState = pObject->GetKinematicState();
  const CZVector3& scale = pState->GetScale();
  CZVector3 margins;
  // The margin is brought into local units, in which the boxes are compared: 1 at a scale of 2
  // becomes 0.5.
  for (int i = 0; i < 3; ++i) margins[i] = scale[i] != 0.0f ? std::fabs(fMargin / scale[i]) : FLT_MAX;

  // Only the outermost participants are obstacles.
  const int nObstacles = obstacles.GetCount();
  for (int i = 0; i < nObstacles; ++i)
    if (CZObject* p = obstacles.GetAt(i)) p->SetMarked(ZIsCollisionParticipant(p));
  // Inner objects are collected first and unmarked afterwards. Clearing marks during the walk
  // would change what HasMarkedParent answers for objects later in the list.
  std::vector<CZObject*> inner;
  for (int i = 0; i < nObstacles; ++i) {
    CZObject* p = obstacles.GetAt(i);
    if (p && p->IsMarked() && p->HasMarkedParent()) inner.push_back(p);
  }
  for (CZObject* p : inner) p->SetMarked(false);

  CZObjectPtrFArray group;
  ZCollectLinkedObjects(pObject, group);
  group.Append(pObject);
  // The object and what moves along with it must not block themselves.
  for (int i = 0; i < group.GetCount(); ++i) group.GetAt(i)->SetMarked(false);

  std::vector<CZBox3D> obstacleBoxes(static_cast<size_t>(nObstacles));
  for (int i = 0; i < nObstacles; ++i) {
    CZObject* p = obstacles.GetAt(i);
    // Entries that are not obstacles keep an empty box, which the loop below takes as the sign to
    // skip them.
    if (p && p->IsMarked() && p->GetKinematicState())
      p->GetBBoxOfKind(2, obstacleBoxes[static_cast<size_t>(i)]);
  }

  std::vector<CZObject*> members;
  std::vector<CZBox3D> memberBoxes;
  for (int i = group.GetCount() - 1; i >= 0; --i) {
    CZObject* p = group.GetAt(i);
    if (!ZIsCollisionParticipant(p)) continue;
    CZBox3D box;
    p->GetBBoxOfKind(2, box);
    if (box.IsEmpty()) continue;
    members.push_back(p);
    memberBoxes.push_back(box);
  }

  CZMatrix4 toLocal;
  pState->GetInverseMatrix(toLocal);
  for (size_t j = 0; j < members.size(); ++j) {
    CZMatrix4 toGlobal, m;
    members[j]->GetKinematicState()->GetLocalToGlobalMatrix(toGlobal);
    m.SetProduct(toGlobal, toLocal);
    CZBox3D b;
    ZBoxTransformBy(memberBoxes[j], m, b);
    // Each member starts with open limits and is measured by itself, because the gap depends on
    // its own box; the smallest gap over the members wins.
    CZVector3 lo(-FLT_MAX, -FLT_MAX, -FLT_MAX), hi(FLT_MAX, FLT_MAX, FLT_MAX);
    for (int i = 0; i < nObstacles; ++i) {
      const CZBox3D& obstacleBox = obstacleBoxes[static_cast<size_t>(i)];
      // A filled box also proves that the entry is not null and has a state, which the next call
      // relies on.
      if (obstacleBox.IsEmpty()) continue;
      ZObstacleLimits(pState, obstacles.GetAt(i)->GetKinematicState(), obstacleBox, b.m_Min, b.m_Max, margins,
                      lo, hi);
    }
    for (int k = 0; k < 3; ++k) {
      float fScale = std::fabs(scale[k]);
      if (hi[k] < FLT_MAX) {
        // A local limit of 8 and a box ending at 5 leave a gap of 3, which at a scale of 2 is a
        // distance of 6.
        float f = (hi[k] - b.m_Max[k]) * fScale;
        if (f < outPositive[k]) outPositive[k] = f;
      }
      if (lo[k] > -FLT_MAX) {
        float f = (b.m_Min[k] - lo[k]) * fScale;
        if (f < outNegative[k]) outNegative[k] = f;
      }
    }
  }
  // Marks that the obstacles carried before the call are not restored.
  for (int i = 0; i < nObstacles; ++i)
    if (CZObject* p = obstacles.GetAt(i)) p->SetMarked(false);
  return true;
}

void ZLocalToGlobalQuat(const CZKinematicStateBase* pState, const CZOri& local, CZOri& out) {
  if (!pState) {
    out.Assign(local);
    return;
  }
  CZOri r;
  pState->GetRotation(r);
  // The state's rotation is the left factor here and its inverse the left factor in
  // ZGlobalToLocalQuat, so each undoes the other. Swapping the order in one of them would break
  // that.
  out.SetProduct(r, local);
}

void ZGlobalToLocalQuat(const CZKinematicStateBase* pState, const CZOri& global, CZOri& out) {
  if (!pState) {
    out.Assign(global);
    return;
  }
  CZOri r;
  pState->GetRotation(r);
  // Inverts the copy, so the state's own rotation is unaffected.
  r.Invert();
  out.SetProduct(r, global);
}

void ZCarryNormal(const CZKinematicStateBase* pFrom, const CZKinematicStateBase* pTo, CZVector3& normal) {
  // A null state on either side stands for global space. The length is not restored here, so a
  // caller who needs a unit normal must see to it.
  if (pFrom) pFrom->LocalToGlobalNormalInPlace(normal);
  if (pTo) {
    // Into a frame, a normal goes by the transpose of the local-to-global matrix.
    CZMatrix4 m;
    pTo->GetLocalToGlobalMatrix(m);
    normal.InverseRotateInPlace(m);
  }
}

void ZShrinkFreeSpace(const CZKinematicStateBase* pState, const CZKinematicStateBase* pOtherState,
                      const CZBox3D& otherBox, const CZVector3& ownMin, const CZVector3& ownMax,
                      const CZVector3& eps, CZVector3& lo, CZVector3& hi) {
  // lo and hi must hold their starting limits on entry, since they are only tightened.
  ZObstacleLimits(pState, pOtherState, otherBox, ownMin, ownMax, eps, lo, hi);
}
