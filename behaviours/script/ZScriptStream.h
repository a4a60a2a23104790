// The stream form of a script tree: nested node records (begin tag, body, end
// tag) in a script map's data part, and the world identifiers' entity
// addresses in its references part.
#pragma once

#include <cstdint>

class CZIStream;
class CZJSNode;
class CZOStream;

// Trees from a stream nest at most this deep (authoring produces far less);
// evaluation, deletion and reference walks are bounded by it.
constexpr int kZScriptMaxDepth = 2048;
// No node has more children than this.
constexpr int32_t kZScriptMaxChildren = 65535;

int ZWriteScriptNode(CZOStream& stream, CZJSNode* pNode);
// On failure nothing is stored in *ppNode and nothing read is kept: -81 for a
// tag outside the table, -4 for missing data, a wrong end tag, a count beyond
// the data left or a tree nested too deep. nDepth is the depth of the record.
int ZReadScriptNode(CZIStream& stream, CZJSNode** ppNode, int nDepth = 0);
// 7 and a new node for a begin tag of the table; else -81 and null.
int ZCreateScriptNodeForTag(uint16_t nTag, CZJSNode** ppNode);
// With the count flag the number of children comes first.
int ZWriteScriptChildren(CZJSNode* pNode, CZOStream& stream, bool bWithCount);
// A negative count is read from the stream; a negative stored count reads no
// children. nDepth is the depth of the node whose children these are.
int ZReadScriptChildren(CZJSNode* pNode, CZIStream& stream, int32_t nCount, int nDepth);
