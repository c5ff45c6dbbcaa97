#pragma once
// Enumerator of the top-level data objects of one parsed .x file.

#include "plat/xfile/XFileResult.h"

#include <atomic>
#include <cstddef>

namespace plat::xfile {

class CXFileData;
class CXFileDocument;

class CXFileEnum {
public:
    void AddRef();
    void Release();

    XResult GetChildren(size_t* count) const;
    // kErrNoMoreObjects when index is not below the count.
    XResult GetChild(size_t index, CXFileData** out) const;

private:
    friend class CXFileReader;
    explicit CXFileEnum(CXFileDocument* doc);
    ~CXFileEnum();

    std::atomic<int> refs_{1};
    CXFileDocument* doc_;
};

}  // namespace plat::xfile
