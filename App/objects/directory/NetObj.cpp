// CNetObj: the class test and the object reference.
#include "objects/directory/NetObj.h"

#include "foundation/NoCase.h"

namespace {

constexpr const char* kClassName = "CNetObj";

}  // namespace

CNetObj::CNetObj(uint32_t objectType) : m_nObjType(objectType) {}

const char* CNetObj::GetClassName() const { return kClassName; }

bool CNetObj::IsKindOf(const char* name) const {
    // Either this class's name, compared without case, or any name the base class accepts; a null
    // name is left to the base class.
    return (name != nullptr && EqualsNoCase(name, kClassName)) || CRefCount::IsKindOf(name);
}

void CNetObj::SetIndex(int32_t index) {
    // The old index is kept first: with index 3, SetIndex(5) leaves previous 3 and index 5. The
    // two stores are separate, not one atomic step.
    m_nPrevIndex.store(m_nIndex.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_nIndex.store(index, std::memory_order_relaxed);
}
