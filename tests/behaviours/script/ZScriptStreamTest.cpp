// The stream form of script trees and of the script map's chunk parts.
#include "ZScriptStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZOStream.h"
#include "CZScriptMap.h"
#include "CZVector3.h"
#include "ZScriptTestDescribe.h"
#include "ZScriptTestTypes.h"
#include "ZScriptValue.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stream addresses stand for entities in the reference data; the fixture maps these two so that a
// reader can find the entities again.
constexpr int32_t kAddressA = 0x00020001;
constexpr int32_t kAddressB = 0x00020002;

// Works for input and output streams through their common base. Versions decide the layout, so a
// stream needs this before the first node or reference passes through it.
void SetVersion(CZPersistContext& context, int nMajor, int nMinor, int nBuild) {
  context.SetVersion(static_cast<int16_t>(nMajor), static_cast<int16_t>(nMinor), static_cast<int16_t>(nBuild),
                     0);
}

// Writes the tree's data part without its references. The caller keeps the tree and must delete
// it.
Bytes WriteNode(CZJSNode* pNode) {
  CZOMemoryStream stream;
  SetVersion(stream, 5, 0, 94);
  EXPECT_GE(ZWriteScriptNode(stream, pNode), 0);
  return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The defaults equal the version used by WriteNode. On success the caller owns the tree stored
// through the pointer.
int ReadNode(const Bytes& bytes, CZJSNode** ppNode, int nMajor = 5, int nMinor = 0, int nBuild = 94) {
  CZIMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  SetVersion(stream, nMajor, nMinor, nBuild);
  return ZReadScriptNode(stream, ppNode);
}

// Low byte first: tag 20444, or 0x4FDC, becomes DC 4F.
void PutWord(Bytes& b, uint16_t w) {
  b.push_back(static_cast<uint8_t>(w & 0xFF));
  b.push_back(static_cast<uint8_t>(w >> 8));
}
// Converted to unsigned first so that the shifts are well defined for negative counts; -5 becomes
// FB FF FF FF.
void PutInt(Bytes& b, int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The two entities carry a float and a vector, so trees built on them cover identifiers with and
// without a selector.
class ZScriptStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_A.SetStreamAddress(kAddressA);
    m_B.SetStreamAddress(kAddressB);
    m_Universe.MapAddress(kAddressA, &m_A);
    m_Universe.MapAddress(kAddressB, &m_B);
    m_A.Param(1).SetFloat(2.0f);
    m_B.Param(7).SetVector3(CZVector3(1, 2, 3));
  }

  // Every node kind: (a.1 * -[1, 2, b.7 selector 3] ; max(1, "x" + 2.5) ...) with a cache, a
  // rotation of three arguments, a condition, a comparison, logic and an identifier.
  CZJSNode* MixedTree() {
    // A rotation has no fixed number of children, so its count has to be stored in the stream;
    // three arguments exercise that path.
    auto* pRotation = ZTFunc(kZJSFuncRotation, ZTFloat(0.1f), ZTFloat(0.2f), ZTFloat(0.3f));
    // The nested lists only serve to hold all the parts in one tree, which the round trip and the
    // truncation test share. The caller owns the result.
    return ZTList(
        ZTOp(kZClassJSMulExpr, 0, ZTWorld(&m_A, 1, 0, 2),
             ZTOp(kZClassJSUnaryExpr, 6, ZTVec3(ZTLong(1), ZTLong(2), ZTWorld(&m_B, 7, 3, 0)))),
        ZTList(ZTMinMax(kZJSFuncMax, {ZTLong(1), ZTOp(kZClassJSAddExpr, 0, ZTText("x"), ZTFloat(2.5f))}),
               ZTCond(ZTOp(kZClassJSLogExpr, 1, ZTOp(kZClassJSEquExpr, 1, ZTBool(true), ZTUnbound()),
                           ZTOp(kZClassJSRelExpr, 2, ZCreateScriptNode(kZClassJSIdentifier), ZTLong(3))),
                      ZTCache(kZJSCacheDelta, ZTWorld(&m_A, 1, 11, 0)), pRotation)));
  }

  CZFakeUniverseMgr m_Universe;
  CZScriptTestEntity m_A;
  CZScriptTestEntity m_B;
};

}  // namespace

// Fixed bytes catch a change of the format that a round trip would miss, since a writer and reader
// changed together still agree with each other.
TEST_F(ZScriptStreamTest, GoldenBytesOfTheLiteral2Point5) {
  CZJSNode* pLiteral = ZTFloat(2.5f);
  const Bytes bytes = WriteNode(pLiteral);
  ZDeleteScriptTree(pLiteral);
  // Opening tag 20482 (0x5002), a 32-bit 2, the float 2.5 as 0x40200000 and closing tag 20483
  // (0x5003), all with the low byte first.
  const Bytes expected = {0x02, 0x50, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40, 0x03, 0x50};
  EXPECT_EQ(bytes, expected);
  CZJSNode* pRead = nullptr;
  EXPECT_EQ(ReadNode(bytes, &pRead), kZOk);
  ASSERT_NE(pRead, nullptr);
  CZTypedValue out;
  EXPECT_EQ(pRead->Evaluate(true, out, &m_Universe), 1);
  EXPECT_EQ(ZTDescribe(out), "f:2.5");
  ZDeleteScriptTree(pRead);
}

// Data and references go to two streams, and reading takes the same two steps: first the node
// tree, which leaves its identifiers unresolved, then ReadRefs on that tree, which fills them in
// through the universe's address map.
TEST_F(ZScriptStreamTest, MixedTreeRoundTripsWithItsReferences) {
  CZJSNode* pTree = MixedTree();
  // The unbound identifier stays unbound: refs are written for every world identifier anyway.
  CZOMemoryStream data, refs;
  SetVersion(data, 5, 0, 94);
  SetVersion(refs, 5, 0, 94);
  ASSERT_GE(ZWriteScriptNode(data, pTree), 0);
  ASSERT_GE(pTree->WriteRefs(refs, &m_Universe), 0);
  CZTypedValue expected;
  // The code is kept as well as the value: the tree contains identifiers that are not bound, so
  // the copy only has to behave like the original, whatever the outcome.
  const int nExpected = pTree->Evaluate(true, expected, &m_Universe);

  CZJSNode* pRead = nullptr;
  CZIMemoryStream dataIn(data.GetData(), data.GetSize());
  SetVersion(dataIn, 5, 0, 94);
  ASSERT_GE(ZReadScriptNode(dataIn, &pRead), 0);
  // A byte left over would mean that writer and reader disagree about the length of some node.
  EXPECT_EQ(dataIn.GetBytesLeft(), 0);
  EXPECT_FALSE(pRead->AreRefsResolved());
  CZIMemoryStream refsIn(refs.GetData(), refs.GetSize());
  SetVersion(refsIn, 5, 0, 94);
  ASSERT_GE(pRead->ReadRefs(refsIn, &m_Universe), 0);
  EXPECT_EQ(refsIn.GetBytesLeft(), 0);

  // The same bytes again, the same references and the same value.
  EXPECT_EQ(WriteNode(pRead), Bytes(data.GetData(), data.GetData() + data.GetSize()));
  // Asserted because the loop below uses one index for both trees.
  ASSERT_EQ(pRead->GetReadRefCount(), pTree->GetReadRefCount());
  for (int32_t i = 0; i < pTree->GetReadRefCount(); ++i) {
    CZEntity *pA = nullptr, *pB = nullptr;
    int32_t nA = 0, nB = 0;
    pTree->GetReadRef(i, &pA, &nA, &m_Universe);
    pRead->GetReadRef(i, &pB, &nB, &m_Universe);
    EXPECT_EQ(pA, pB);
    EXPECT_EQ(nA, nB);
  }
  CZTypedValue out;
  EXPECT_EQ(pRead->Evaluate(true, out, &m_Universe), nExpected);
  EXPECT_EQ(ZTDescribe(out), ZTDescribe(expected));
  ZDeleteScriptTree(pTree);
  ZDeleteScriptTree(pRead);
}

// Starts from valid bytes or tags and spoils one thing at a time. An unknown tag has its own error
// code; the other rows give the general read error. In no case may the caller's pointer be
// touched.
TEST_F(ZScriptStreamTest, MalformedInputTable) {
  CZJSNode* pTree = MixedTree();
  const Bytes good = WriteNode(pTree);
  ZDeleteScriptTree(pTree);

  Bytes unknownTag;
  PutWord(unknownTag, 20486);
  PutWord(unknownTag, 20487);
  CZJSNode* pLiteral = ZTFloat(1.0f);
  Bytes badEnd = WriteNode(pLiteral);
  ZDeleteScriptTree(pLiteral);
  // The closing tag takes the last two bytes, low byte first, so the second to last one turns
  // 0x5003 into 0x5004.
  badEnd[badEnd.size() - 2] = 0x04;  // 20484 in place of 20483
  Bytes hugeCount;
  PutWord(hugeCount, 20404);
  // Claims 2147483647 children while only a closing tag follows, so the reader cannot take the
  // count at face value.
  PutInt(hugeCount, 0x7FFFFFFF);
  PutWord(hugeCount, 20405);
  Bytes bigFunction41;
  PutWord(bigFunction41, 20492);
  // The function id is a single byte, and for 41 a 32-bit child count follows it. The data ends
  // there.
  bigFunction41.push_back(41);
  PutInt(bigFunction41, 70000);
  struct SZCase {
    const char* m_szName;
    Bytes m_Bytes;
    int m_nExpected;
  };
  const SZCase cases[] = {
      {"unknown tag", unknownTag, kZUnknownTag},
      {"bad end tag", badEnd, kZReadError},
      {"count 0x7FFFFFFF", hugeCount, kZReadError},
      {"function 41 with 70000 children", bigFunction41, kZReadError},
      {"empty", Bytes(), kZReadError},
  };
  for (const SZCase& c : cases) {
    // Any address that is not null would do as a marker. It is only compared, never followed.
    CZJSNode* pNode = reinterpret_cast<CZJSNode*>(&m_A);  // left unchanged on failure
    EXPECT_EQ(ReadNode(c.m_Bytes, &pNode), c.m_nExpected) << c.m_szName;
    EXPECT_EQ(pNode, reinterpret_cast<CZJSNode*>(&m_A)) << c.m_szName;
  }
  // Every truncation fails with -4 and keeps nothing.
  for (size_t n = 0; n < good.size(); ++n) {
    CZJSNode* pNode = nullptr;
    EXPECT_EQ(ReadNode(Bytes(good.begin(), good.begin() + static_cast<long>(n)), &pNode), kZReadError) << n;
    EXPECT_EQ(pNode, nullptr);
  }
}

TEST_F(ZScriptStreamTest, CountsAndFunctionsReadWhatTheyMayHold) {
  // An argument list with a negative stored count reads no children; 0 is its tags around a 32-bit 0.
  Bytes negative;
  // Reading succeeds here, unlike with the huge count: a negative one is treated as none, and the
  // closing tag is still expected right after it.
  PutWord(negative, 20404);
  PutInt(negative, -5);
  PutWord(negative, 20405);
  CZJSNode* pNode = nullptr;
  ASSERT_EQ(ReadNode(negative, &pNode), kZOk);
  EXPECT_EQ(pNode->GetChildCount(), 0);
  ZDeleteScriptTree(pNode);
  CZJSNode* pEmpty = ZCreateScriptNode(kZClassJSArgumentList);
  // 0x4FB4 is 20404 and 0x4FB5 is 20405, with the four zero bytes of the count between them.
  EXPECT_EQ(WriteNode(pEmpty), Bytes({0xB4, 0x4F, 0, 0, 0, 0, 0xB5, 0x4F}));
  ZDeleteScriptTree(pEmpty);

  // A function id above 43 holds no children and fails to evaluate.
  Bytes function50;
  // An id out of range is accepted when reading, because its child count is taken as 0 and the
  // closing tag can follow at once. The failure is left to evaluation.
  PutWord(function50, 20492);
  function50.push_back(50);
  PutWord(function50, 20493);
  ASSERT_EQ(ReadNode(function50, &pNode), kZOk);
  EXPECT_EQ(pNode->GetChildCount(), 0);
  CZTypedValue out;
  EXPECT_FALSE(ZScriptSucceeded(pNode->Evaluate(true, out, &m_Universe)));
  ZDeleteScriptTree(pNode);
}

// The reader limits the depth of a tree. Without a limit, input this deep could exhaust the stack,
// which would end the process instead of returning an error code.
TEST_F(ZScriptStreamTest, DeepNestingFailsInsteadOfOverflowingTheStack) {
  // 100,000 negations around a literal.
  constexpr int kDepth = 100000;
  Bytes bytes;
  // A negation costs 5 bytes, 3 to open and 2 to close; the extra 16 leave room for the 12 bytes
  // of the literal.
  bytes.reserve(kDepth * 5 + 16);
  for (int i = 0; i < kDepth; ++i) {
    PutWord(bytes, 20444);
    bytes.push_back(6);
  }
  const Bytes literal = {0x02, 0x50, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40, 0x03, 0x50};
  bytes.insert(bytes.end(), literal.begin(), literal.end());
  // The closing tags come after the literal, since the negations enclose one another. The input is
  // well formed, so depth is the only reason to reject it.
  for (int i = 0; i < kDepth; ++i) PutWord(bytes, 20445);
  CZJSNode* pNode = nullptr;
  EXPECT_EQ(ReadNode(bytes, &pNode), kZReadError);
  EXPECT_EQ(pNode, nullptr);

  // Just within the cap reads and evaluates.
  Bytes shallow;
  // The literal is a level of its own, so this many negations around it use up the cap exactly.
  const int nAllowed = kZScriptMaxDepth - 1;
  for (int i = 0; i < nAllowed; ++i) {
    PutWord(shallow, 20444);
    shallow.push_back(6);
  }
  shallow.insert(shallow.end(), literal.begin(), literal.end());
  for (int i = 0; i < nAllowed; ++i) PutWord(shallow, 20445);
  ASSERT_EQ(ReadNode(shallow, &pNode), kZOk);
  CZTypedValue out;
  EXPECT_EQ(pNode->Evaluate(true, out, &m_Universe), 1);
  // The sign depends on the cap being an even number; an odd cap would give an even number of
  // negations and 2.5.
  EXPECT_EQ(ZTDescribe(out), "f:-2.5");  // an odd number of negations
  ZDeleteScriptTree(pNode);
}

TEST_F(ZScriptStreamTest, WorldIdentifierReferencesByVersionAndMode) {
  auto* pWorld = static_cast<CZJSNode_WorldIdentifier*>(ZTWorld(&m_B, 7, 3, 2));
  // Values that differ from the 0 and -1 of a new node, so the rows show whether the words were
  // really read.
  pWorld->SetAuthorWords(11, 12);
  struct SZCase {
    int m_nMajor, m_nMinor, m_nBuild;
    int32_t m_nMode;
    int32_t m_nSelector, m_nUnit, m_nWord1, m_nWord2;
    int32_t m_nBytes;  // after the 12-byte address
  };
  // The writer always writes selector and unit; a reader of an older stream skips what it lacks.
  const SZCase cases[] = {
      {5, 0, 94, 0, 3, 2, 0, -1, 2},  {5, 0, 94, 1, 3, 2, 11, 12, 10}, {1, 5, 108, 1, 3, 2, 0, -1, 2},
      {1, 5, 104, 0, 0, 2, 0, -1, 1}, {1, 0, 812, 0, 0, 0, 0, -1, 0},
  };
  for (const SZCase& c : cases) {
    CZOMemoryStream out;
    // Always the newest version, whatever the row says; the older layouts are cut out of these
    // bytes below.
    SetVersion(out, 5, 0, 94);
    out.SetStreamMode(c.m_nMode);
    ASSERT_GE(pWorld->WriteRefs(out, &m_Universe), 0);
    // 12 bytes of address and 2 for selector and unit, plus 8 for the author words in mode 1.
    EXPECT_EQ(out.GetSize(), c.m_nMode == 1 ? 22 : 14);
    // Keep only what a reader of that version and mode expects.
    Bytes bytes(out.GetData(), out.GetData() + 12);
    const Bytes tail(out.GetData() + 12, out.GetData() + out.GetSize());
    if (c.m_nBytes == 10 || c.m_nBytes == 2)
      bytes.insert(bytes.end(), tail.begin(), tail.begin() + c.m_nBytes);
    // The unit is the second byte of the tail. Taking the first would hand the selector 3 to a
    // reader that expects the unit 2.
    if (c.m_nBytes == 1) bytes.push_back(tail[1]);
    // A new node for each row, so fields that the version lacks show their defaults and not values
    // from an earlier read.
    auto* pRead = static_cast<CZJSNode_WorldIdentifier*>(ZCreateScriptNode(kZClassJSWorldIdentifier));
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    SetVersion(in, c.m_nMajor, c.m_nMinor, c.m_nBuild);
    in.SetStreamMode(c.m_nMode);
    EXPECT_GE(pRead->ReadRefs(in, &m_Universe), 0);
    // Together with the row's byte count this proves that the reader takes exactly what its
    // version holds.
    EXPECT_EQ(in.GetBytesLeft(), 0);
    EXPECT_EQ(pRead->GetAddr().m_pEntity, &m_B);
    EXPECT_EQ(pRead->GetAddr().m_nParamID, 7);
    EXPECT_EQ(pRead->GetSelector(), c.m_nSelector) << c.m_nMajor << "." << c.m_nMinor << "." << c.m_nBuild;
    EXPECT_EQ(pRead->GetUnit(), c.m_nUnit) << c.m_nMajor << "." << c.m_nMinor << "." << c.m_nBuild;
    EXPECT_EQ(pRead->GetAuthorWord1(), c.m_nWord1);
    EXPECT_EQ(pRead->GetAuthorWord2(), c.m_nWord2);
    ZDeleteScriptTree(pRead);
  }
  ZDeleteScriptTree(pWorld);
}
