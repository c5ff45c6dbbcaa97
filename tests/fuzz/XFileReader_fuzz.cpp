// libFuzzer entry: reads the input as a .x file from memory and walks every
// object it delivers, locking each one's data. Run by hand, for example:
//   build/default/tests/fuzz/xfile_reader_fuzzer -max_len=4096 corpus/

#include "plat/xfile/CXFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace plat::xfile;

namespace {

CXFileReader* Reader() {
    static CXFileReader* reader = [] {
        CXFileReader* r = nullptr;
        CreateXFileReader(&r);
        for (auto set : {ETemplateSet::Standard, ETemplateSet::Skinning, ETemplateSet::Extension})
            r->RegisterTemplates(TemplateSetText(set).data(), TemplateSetText(set).size());
        return r;
    }();
    return reader;
}

// Objects reached through references may be met many times: cap the walk.
void Walk(CXFileData* data, int& budget) {
    if (--budget < 0) return;
    SGuid type;
    data->GetType(&type);
    size_t size = 0;
    data->GetName(nullptr, &size);
    if (size != 0) {
        char name[256];
        size_t room = sizeof name;
        data->GetName(size <= room ? name : nullptr, &room);
    }
    const void* bytes = nullptr;
    if (data->Lock(&size, &bytes) == kOk) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size; ++i)
            sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(bytes)[i]);
        data->Unlock();
    }
    size_t n = 0;
    data->GetChildren(&n);
    for (size_t i = 0; i < n && budget > 0; ++i) {
        CXFileData* child = nullptr;
        if (data->GetChild(i, &child) == kOk) {
            Walk(child, budget);
            child->Release();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    SMemorySource source{bytes, size};
    CXFileEnum* en = nullptr;
    if (Reader()->CreateEnumObject(&source, kLoadFromMemory, &en) != kOk) return 0;
    size_t n = 0;
    en->GetChildren(&n);
    int budget = 100000;
    for (size_t i = 0; i < n && budget > 0; ++i) {
        CXFileData* data = nullptr;
        if (en->GetChild(i, &data) == kOk) {
            Walk(data, budget);
            data->Release();
        }
    }
    en->Release();
    return 0;
}
