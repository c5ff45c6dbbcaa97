/*
 * Gives access to one object of a parsed CXFileDocument, addressed by its index in the document's
 * object table. Each handle holds a reference on the document for its whole life, so the
 * document's tables stay valid while any handle exists; the handles are counted themselves and
 * delete themselves on the last Release. Children are found through the document's links, in one
 * run starting at the object's firstChild. Lock hands out a pointer into the document's data block
 * without copying, and Unlock only balances a counter of locks.
 */
#include "plat/xfile/CXFileData.h"

#include "plat/xfile/CXFileDocument.h"

#include <cstring>
#include <new>

namespace plat::xfile {

// The handle starts with one reference (refs_ is initialised to 1), owned by whoever made it.
CXFileData::CXFileData(CXFileDocument* doc, uint32_t object, bool isReference)
    : doc_(doc), object_(object), isReference_(isReference) {
    doc_->AddRef();
}

CXFileData::~CXFileData() {
    // Dropping the document's reference here is what keeps the document alive exactly as long as
    // some handle on it is.
    doc_->Release();
}

void CXFileData::AddRef() {
    ++refs_;
}

void CXFileData::Release() {
    // The atomic decrement lets only the call that brings the count to zero delete the handle.
    if (--refs_ == 0) delete this;
}

XResult CXFileData::GetType(SGuid* type) const {
    if (!type) return kErrPointer;
    const auto& o = doc_->objects[object_];
    *type = o.templ < 0 ? SGuid{} : doc_->templates[o.templ].guid;
    return kOk;
}

XResult CXFileData::GetName(char* buffer, size_t* size) const {
    if (!size) return kErrPointer;
    const std::string_view name = doc_->Name(doc_->objects[object_]);
    // A name "Body" needs 5 bytes with its terminator; a nameless object needs 0.
    const size_t need = name.empty() ? 0 : name.size() + 1;
    if (!buffer) {
        *size = need;
        return kOk;
    }
    // A nameless object still gets one zero byte written, so it needs a buffer of at least 1 even
    // though the size query answered 0; on success *size is set to the bytes written, name plus
    // terminator.
    if (*size < need || (need == 0 && *size == 0)) return kErrBadValue;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = 0;
    *size = name.size() + 1;
    return kOk;
}

XResult CXFileData::GetChildren(size_t* count) const {
    if (!count) return kErrPointer;
    *count = doc_->objects[object_].numChildren;
    return kOk;
}

XResult CXFileData::GetChild(size_t index, CXFileData** out) const {
    if (!out) return kErrPointer;
    *out = nullptr;
    const auto& o = doc_->objects[object_];
    // An index past the last child answers kErrNoMoreObjects and leaves *out null.
    if (index >= o.numChildren) return kErrNoMoreObjects;
    // An object's children occupy consecutive links from firstChild; a nonzero kind marks a link
    // that came from a reference.
    const auto& link = doc_->links[o.firstChild + index];
    *out = new (std::nothrow) CXFileData(doc_, link.target, link.kind != 0);
    // The new handle takes its own reference on the document in its constructor; the caller must
    // Release it.
    return *out ? kOk : kErrOutOfMemory;
}

// The pointer is into the document's data block, valid while the document lives; an empty object
// gets a static non-null pointer and size 0.
XResult CXFileData::Lock(size_t* size, const void** data) {
    if (!size || !data) return kErrPointer;
    const auto& o = doc_->objects[object_];
    // never a null pointer, also for empty data
    static const uint8_t kEmpty[4] = {};
    *data = o.dataSize ? doc_->data.Data() + o.dataOffset : kEmpty;
    *size = o.dataSize;
    // Locks are only counted; more Unlock calls than Lock calls are refused with kErrBadValue.
    ++locks_;
    return kOk;
}

XResult CXFileData::Unlock() {
    if (locks_ == 0) return kErrBadValue;
    --locks_;
    return kOk;
}

}  // namespace plat::xfile
