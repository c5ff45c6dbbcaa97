#include "kove/irrlicht/XFileCheck.h"

#include "plat/xfile/CXFileReader.h"

namespace kove {

bool ReadsAsXFile(const std::string& nativePath) {
    namespace xf = plat::xfile;
    xf::CXFileReader* reader = nullptr;
    if (xf::Failed(xf::CreateXFileReader(&reader))) return false;
    bool ok = true;
    for (xf::ETemplateSet set :
         {xf::ETemplateSet::Standard, xf::ETemplateSet::Skinning, xf::ETemplateSet::Extension}) {
        const std::string& text = xf::TemplateSetText(set);
        ok = ok && !xf::Failed(reader->RegisterTemplates(text.data(), text.size()));
    }
    xf::CXFileEnum* file = nullptr;
    ok = ok && !xf::Failed(reader->CreateEnumObject(nativePath.c_str(), xf::kLoadFromFile, &file));
    if (file) file->Release();
    reader->Release();
    return ok;
}

}  // namespace kove
