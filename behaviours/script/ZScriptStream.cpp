/*
 * Turns script trees into nested stream records and back. Reading looks up the begin tag in a
 * table, creates the node and hands the stream to its ReadBody, which takes the node's own fields
 * and then recurses through ZReadScriptChildren; writing mirrors that path. The ReadBody and
 * WriteBody of a class must agree on field order and on whether a child count is stored, because
 * many counts are implied by the class, operator or value type. References travel in a second walk
 * over a finished tree, so the tree has to be read before ReadRefs can run on it.
 */
#include "ZScriptStream.h"

#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZOStream.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

namespace {

// Pairs a begin tag of the stream with the class number that ZCreateScriptNode takes.
struct SZTagClass {
  uint16_t m_nTag;
  int32_t m_nClassID;
};

// A node class without a row here can still be written, but reading its record back ends in
// kZUnknownTag.
const SZTagClass kTagClasses[] = {
    {20402, kZClassJSSrcElements}, {20404, kZClassJSArgumentList}, {20440, kZClassJSAddExpr},
    {20442, kZClassJSMulExpr},     {20444, kZClassJSUnaryExpr},    {20446, kZClassJSRelExpr},
    {20448, kZClassJSEquExpr},     {20450, kZClassJSLogExpr},      {20452, kZClassJSCondExpr},
    {20480, kZClassJSIdentifier},  {20482, kZClassJSLiteral},      {20484, kZClassJSWorldIdentifier},
    {20490, kZClassJSValueCache},  {20492, kZClassJSPredefFunc},
};

// The smallest child record: its two tags.
constexpr int64_t kMinChildBytes = 4;

}  // namespace

int ZCreateScriptNodeForTag(uint16_t nTag, CZJSNode** ppNode) {
  *ppNode = nullptr;
  for (const SZTagClass& entry : kTagClasses) {
    if (entry.m_nTag != nTag) continue;
    *ppNode = ZCreateScriptNode(entry.m_nClassID);
    // A listed tag whose node cannot be created gives the same answer as an unlisted one, with
    // *ppNode null.
    return *ppNode ? kZOk : kZUnknownTag;
  }
  return kZUnknownTag;
}

int ZWriteScriptNode(CZOStream& stream, CZJSNode* pNode) {
  // An empty child slot makes the write of the whole tree fail; what was written before it stays
  // in the stream.
  if (!pNode) return kZFail;
  int nResult = stream.WriteWord(pNode->GetBeginTag());
  if (nResult < 0) return nResult;
  nResult = pNode->WriteBody(stream);
  if (nResult < 0) return nResult;
  return stream.WriteWord(pNode->GetEndTag());
}

int ZReadScriptNode(CZIStream& stream, CZJSNode** ppNode, int nDepth) {
  // The root has depth 0, so the deepest record accepted is at depth 2047. The test comes before
  // any read or allocation.
  if (nDepth >= kZScriptMaxDepth) return kZReadError;
  uint16_t nTag = 0;
  int nResult = stream.ReadWord(nTag);
  if (nResult < 0) return nResult;
  CZJSNode* pNode = nullptr;
  nResult = ZCreateScriptNodeForTag(nTag, &pNode);
  if (nResult < 0) return nResult;
  // From here until *ppNode is set this function owns pNode, so a failure must go through the
  // cleanup below and not return directly.
  nResult = pNode->ReadBody(stream, nDepth);
  if (nResult >= 0) {
    uint16_t nEndTag = 0;
    nResult = stream.ReadWord(nEndTag);
    // A body that took too few or too many bytes shows up here, since the next word is then
    // unlikely to be the end tag of the node.
    if (nResult >= 0 && nEndTag != pNode->GetEndTag()) nResult = kZReadError;
  }
  if (nResult < 0) {
    // Children attached before the failure hang on pNode and go with it.
    ZDeleteScriptTree(pNode);
    return nResult;
  }
  *ppNode = pNode;
  return nResult;
}

int ZWriteScriptChildren(CZJSNode* pNode, CZOStream& stream, bool bWithCount) {
  const int n = pNode->GetChildCount();
  // Without children and without a count the answer is kZNothingToDo, which is not negative and so
  // passes the callers' error tests.
  int nResult = kZNothingToDo;
  if (bWithCount) {
    nResult = stream.WriteInt32(n);
    if (nResult < 0) return nResult;
  }
  for (int i = 0; i < n; ++i) {
    nResult = ZWriteScriptNode(stream, pNode->GetChild(i));
    if (nResult < 0) return nResult;
  }
  return nResult;
}

// A count of zero or more comes from the caller and has no trace in the stream; a negative one
// means the stream holds it ahead of the children.
int ZReadScriptChildren(CZJSNode* pNode, CZIStream& stream, int32_t nCount, int nDepth) {
  if (nCount < 0) {
    const int nResult = stream.ReadInt32(nCount);
    if (nResult < 0) return nResult;
    if (nCount < 0) return kZOk;
  }
  if (nCount == 0) return kZOk;
  // Checked before anything is allocated from it.
  if (nCount > kZScriptMaxChildren || nCount * kMinChildBytes > stream.GetBytesLeft()) return kZReadError;
  // Taken before the growth, so the new children land behind those the node already has. The size
  // check above multiplies in 64 bits and cannot overflow; 65535 children need at least 262140
  // bytes.
  const int nFirst = pNode->GetChildCount();
  pNode->GrowChildren(nCount);
  int nResult = kZOk;
  for (int32_t i = 0; i < nCount; ++i) {
    CZJSNode* pChild = nullptr;
    nResult = ZReadScriptNode(stream, &pChild, nDepth + 1);
    // Children read so far stay attached to pNode; ZReadScriptNode deletes them together with it.
    if (nResult < 0) return nResult;
    pNode->SetChildAt(nFirst + i, pChild);
  }
  return nResult;
}

// --- Node bodies -------------------------------------------------------------

int CZJSNode::WriteBody(CZOStream& stream) {
  return ZWriteScriptChildren(this, stream, false);
}

// Leaves have no body, and the non-negative answer lets ZReadScriptNode go on to the end tag. A
// class that keeps this form must have no children when written, or the first child's begin tag
// would be taken for the end tag.
int CZJSNode::ReadBody(CZIStream&, int) {
  return kZNothingToDo;
}

// A subtree that holds a reference answers the code of its last one; 5555 when none.
int CZJSNode::WriteRefs(CZOStream& stream, IZUniverseMgr* pFramework) {
  int nResult = kZNothingToDo;
  for (int i = 0; i < GetChildCount(); ++i) {
    CZJSNode* pChild = GetChild(i);
    // Empty slots are skipped here, whereas ZWriteScriptNode fails on them.
    if (!pChild) continue;
    const int n = pChild->WriteRefs(stream, pFramework);
    if (n < 0) return n;
    if (n != kZNothingToDo) nResult = n;
  }
  return nResult;
}

// The references carry no tags, so this walk must visit the nodes in the same order as WriteRefs.
int CZJSNode::ReadRefs(CZIStream& stream, IZUniverseMgr* pFramework) {
  int nResult = kZNothingToDo;
  for (int i = 0; i < GetChildCount(); ++i) {
    CZJSNode* pChild = GetChild(i);
    if (!pChild) continue;
    const int n = pChild->ReadRefs(stream, pFramework);
    if (n < 0) return n;
    if (n != kZNothingToDo) nResult = n;
  }
  return nResult;
}

int CZJSNode_SrcElements::ReadBody(CZIStream& stream, int nDepth) {
  return ZReadScriptChildren(this, stream, 2, nDepth);
}

int CZJSNode_CondExpr::ReadBody(CZIStream& stream, int nDepth) {
  return ZReadScriptChildren(this, stream, 3, nDepth);
}

int CZJSNode_ArgumentList::WriteBody(CZOStream& stream) {
  return ZWriteScriptChildren(this, stream, true);
}

// The -1 makes ZReadScriptChildren take the count that WriteBody stores ahead of the arguments.
int CZJSNode_ArgumentList::ReadBody(CZIStream& stream, int nDepth) {
  return ZReadScriptChildren(this, stream, -1, nDepth);
}

int CZJSNode_OpExpr::WriteBody(CZOStream& stream) {
  const int nResult = stream.WriteIndex(GetOpCount(), static_cast<uint32_t>(m_nOp));
  if (nResult < 0) return nResult;
  return ZWriteScriptChildren(this, stream, false);
}

int CZJSNode_OpExpr::ReadBody(CZIStream& stream, int nDepth) {
  ZScriptNoteTreeEdit();
  const int nResult = stream.ReadIndex(GetOpCount(), m_nOp);
  if (nResult < 0) return nResult;
  // No count is stored for operands; GetOperandCount supplies it, and is asked after m_nOp has
  // been set.
  return ZReadScriptChildren(this, stream, GetOperandCount(), nDepth);
}

namespace {
int VectorChildCount(uint32_t nType) {
  return nType == kZValueVct2 ? 2 : nType == kZValueVct3 ? 3 : nType == kZValueVct4 ? 4 : 0;
}
}  // namespace

int CZJSNode_Literal::WriteBody(CZOStream& stream) {
  const int nResult = m_Value.Write(stream);
  if (nResult < 0) return nResult;
  return ZWriteScriptChildren(this, stream, false);
}

int CZJSNode_Literal::ReadBody(CZIStream& stream, int nDepth) {
  ZScriptNoteTreeEdit();
  int nResult = m_Value.Read(stream);
  if (nResult < 0) return nResult;
  // WriteBody stores the children without a count, so a literal reads back correctly when it has
  // exactly as many as its value type implies: a 3-vector three, a number none.
  const int n = VectorChildCount(m_Value.GetType());
  if (n == 0) return nResult;
  return ZReadScriptChildren(this, stream, n, nDepth);
}

int CZJSNode_ValueCache::WriteBody(CZOStream& stream) {
  const int nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nCacheKind));
  if (nResult < 0) return nResult;
  return ZWriteScriptChildren(this, stream, false);
}

int CZJSNode_ValueCache::ReadBody(CZIStream& stream, int nDepth) {
  const int nResult = stream.ReadIndex(4, m_nCacheKind);
  if (nResult < 0) return nResult;
  return ZReadScriptChildren(this, stream, 1, nDepth);
}

int CZJSNode_PredefFunc::WriteBody(CZOStream& stream) {
  const int nResult = stream.WriteIndex(kZJSFuncCount, static_cast<uint32_t>(m_nFuncID));
  if (nResult < 0) return nResult;
  // Rotation is the one function stored with a child count. ChildCountOf must answer a negative
  // number for it and the exact count for the others, or reading loses its place.
  return ZWriteScriptChildren(this, stream, m_nFuncID == kZJSFuncRotation);
}

int CZJSNode_PredefFunc::ReadBody(CZIStream& stream, int nDepth) {
  ZScriptNoteTreeEdit();
  const int nResult = stream.ReadIndex(kZJSFuncCount, m_nFuncID);
  if (nResult < 0) return nResult;
  return ZReadScriptChildren(this, stream, ChildCountOf(m_nFuncID), nDepth);
}

int CZJSNode_WorldIdentifier::WriteRefs(CZOStream& stream, IZUniverseMgr* pFramework) {
  int nResult = m_Addr.Write(stream, pFramework);
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(15, static_cast<uint32_t>(m_nSelector));
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(10, static_cast<uint32_t>(m_nUnit));
  // The author words exist in stream mode 1 alone; ReadRefs tests the same mode.
  if (nResult < 0 || stream.GetStreamMode() != 1) return nResult;
  nResult = stream.WriteInt32(m_nAuthorWord1);
  if (nResult < 0) return nResult;
  return stream.WriteInt32(m_nAuthorWord2);
}

int CZJSNode_WorldIdentifier::ReadRefs(CZIStream& stream, IZUniverseMgr* pFramework) {
  ZScriptNoteTreeEdit();
  int nResult = m_Addr.Read(stream, pFramework);
  if (nResult < 0) return nResult;
  // The checks follow the field order in the stream, not the order of the versions. A 1.2 stream,
  // for example, has a unit but no selector. A field that is absent keeps the value it had in the
  // node.
  if (stream.IsVersionNewerThan(1, 5, 104)) {
    nResult = stream.ReadIndex(15, m_nSelector);
    if (nResult < 0) return nResult;
  }
  if (stream.IsVersionNewerThan(1, 0, 812)) {
    nResult = stream.ReadIndex(10, m_nUnit);
    if (nResult < 0) return nResult;
  }
  if (stream.GetStreamMode() == 1 && stream.IsVersionNewerThan(1, 5, 108)) {
    nResult = stream.ReadInt32(m_nAuthorWord1);
    if (nResult < 0) return nResult;
    nResult = stream.ReadInt32(m_nAuthorWord2);
  }
  return nResult;
}
