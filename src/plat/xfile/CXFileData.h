#pragma once
// One data object of a parsed .x file.
//
// Locked data is laid out as the template's members in order, packed:
// DWORD and FLOAT 4 bytes, WORD 2 bytes, arrays inline, a STRING inline as
// zero-terminated characters. Objects of templates the reader does not lay
// out lock as empty data; Frame, AnimationSet and Animation have no members
// and lock empty too.

#include "plat/xfile/SGuid.h"
#include "plat/xfile/XFileResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat::xfile {

class CXFileDocument;

class CXFileData {
public:
    void AddRef();
    void Release();

    // Identity of the object's template; all zero when the template is unknown.
    XResult GetType(SGuid* type) const;
    // With buffer null: *size = name length + 1, or 0 when the object has no name.
    // Otherwise copies the zero-terminated name; kErrBadValue when *size is too small.
    XResult GetName(char* buffer, size_t* size) const;
    XResult GetChildren(size_t* count) const;
    // A child written as a reference is returned as the object it names.
    XResult GetChild(size_t index, CXFileData** out) const;
    XResult Lock(size_t* size, const void** data);
    XResult Unlock();
    // True when this handle was reached through a reference.
    bool IsReference() const { return isReference_; }

private:
    friend class CXFileEnum;
    CXFileData(CXFileDocument* doc, uint32_t object, bool isReference);
    ~CXFileData();

    std::atomic<int> refs_{1};
    CXFileDocument* doc_;
    uint32_t object_;
    bool isReference_;
    int locks_ = 0;
};

}  // namespace plat::xfile
