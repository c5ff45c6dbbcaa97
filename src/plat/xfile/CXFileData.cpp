#include "plat/xfile/CXFileData.h"

#include "plat/xfile/CXFileDocument.h"

#include <cstring>
#include <new>

namespace plat::xfile {

CXFileData::CXFileData(CXFileDocument* doc, uint32_t object, bool isReference)
    : m_doc(doc), m_object(object), m_isReference(isReference) {
    m_doc->AddRef();
}

CXFileData::~CXFileData() {
    m_doc->Release();
}

void CXFileData::AddRef() {
    ++m_refs;
}

void CXFileData::Release() {
    if (--m_refs == 0) delete this;
}

XResult CXFileData::GetType(SGuid* type) const {
    if (!type) return kErrPointer;
    const auto& o = m_doc->objects[m_object];
    *type = o.templ < 0 ? SGuid{} : m_doc->templates[o.templ].guid;
    return kOk;
}

XResult CXFileData::GetName(char* buffer, size_t* size) const {
    if (!size) return kErrPointer;
    const std::string_view name = m_doc->Name(m_doc->objects[m_object]);
    const size_t need = name.empty() ? 0 : name.size() + 1;
    if (!buffer) {
        *size = need;
        return kOk;
    }
    if (*size < need || (need == 0 && *size == 0)) return kErrBadValue;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = 0;
    *size = name.size() + 1;
    return kOk;
}

XResult CXFileData::GetChildren(size_t* count) const {
    if (!count) return kErrPointer;
    *count = m_doc->objects[m_object].numChildren;
    return kOk;
}

XResult CXFileData::GetChild(size_t index, CXFileData** out) const {
    if (!out) return kErrPointer;
    *out = nullptr;
    const auto& o = m_doc->objects[m_object];
    if (index >= o.numChildren) return kErrNoMoreObjects;
    const auto& link = m_doc->links[o.firstChild + index];
    *out = new (std::nothrow) CXFileData(m_doc, link.target, link.kind != 0);
    return *out ? kOk : kErrOutOfMemory;
}

XResult CXFileData::Lock(size_t* size, const void** data) {
    if (!size || !data) return kErrPointer;
    const auto& o = m_doc->objects[m_object];
    // never a null pointer, also for empty data
    static const uint8_t kEmpty[4] = {};
    *data = o.dataSize ? m_doc->data.Data() + o.dataOffset : kEmpty;
    *size = o.dataSize;
    ++m_locks;
    return kOk;
}

XResult CXFileData::Unlock() {
    if (m_locks == 0) return kErrBadValue;
    --m_locks;
    return kOk;
}

}  // namespace plat::xfile
