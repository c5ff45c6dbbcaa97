/*
 * Enumerator that holds one reference to a parsed document for its whole life and hands out a new
 * data handle for each top-level object index asked for. Each GetChild call makes a separate
 * handle, which the caller must release.
 */
#include "plat/xfile/CXFileEnum.h"

#include "plat/xfile/CXFileData.h"
#include "plat/xfile/CXFileDocument.h"

#include <new>

namespace plat::xfile {

CXFileEnum::CXFileEnum(CXFileDocument* doc) : doc_(doc) {
    doc_->AddRef();
}

CXFileEnum::~CXFileEnum() {
    doc_->Release();
}

void CXFileEnum::AddRef() {
    ++refs_;
}

void CXFileEnum::Release() {
    if (--refs_ == 0) delete this;
}

XResult CXFileEnum::GetChildren(size_t* count) const {
    if (!count) return kErrPointer;
    *count = doc_->top.size();
    return kOk;
}

XResult CXFileEnum::GetChild(size_t index, CXFileData** out) const {
    if (!out) return kErrPointer;
    *out = nullptr;
    // *out was set to null above, so an index past the end leaves the caller with no handle.
    if (index >= doc_->top.size()) return kErrNoMoreObjects;
    *out = new (std::nothrow) CXFileData(doc_, doc_->top[index], false);
    return *out ? kOk : kErrOutOfMemory;
}

}  // namespace plat::xfile
