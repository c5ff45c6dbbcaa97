#include "plat/xfile/CXFileEnum.h"

#include "plat/xfile/CXFileData.h"
#include "plat/xfile/CXFileDocument.h"

#include <new>

namespace plat::xfile {

CXFileEnum::CXFileEnum(CXFileDocument* doc) : m_doc(doc) {
    m_doc->AddRef();
}

CXFileEnum::~CXFileEnum() {
    m_doc->Release();
}

void CXFileEnum::AddRef() {
    ++m_refs;
}

void CXFileEnum::Release() {
    if (--m_refs == 0) delete this;
}

XResult CXFileEnum::GetChildren(size_t* count) const {
    if (!count) return kErrPointer;
    *count = m_doc->top.size();
    return kOk;
}

XResult CXFileEnum::GetChild(size_t index, CXFileData** out) const {
    if (!out) return kErrPointer;
    *out = nullptr;
    if (index >= m_doc->top.size()) return kErrNoMoreObjects;
    *out = new (std::nothrow) CXFileData(m_doc, m_doc->top[index], false);
    return *out ? kOk : kErrOutOfMemory;
}

}  // namespace plat::xfile
