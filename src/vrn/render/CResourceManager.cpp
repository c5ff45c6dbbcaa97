/*
 * Keeps a factory, a default extension, search folders and a multimap of live resources for each
 * type name, with resources keyed by found path, caps and group. GetResource resolves the file
 * through Search, then either counts up an existing shared entry or calls the factory and records
 * a new entry with count 1. ReleaseResource finds the entry by the resource's own spec and
 * pointer, and deletes the object when its count reaches zero. types_ and factories_ gain and lose
 * a name together, so GetResource finds both or neither. Folder lists hold plain strings compared
 * exactly, once a trailing back-slash is ensured.
 */
#include "vrn/render/CResourceManager.h"

#include <algorithm>
#include <vector>

#include "vrn/common/CFatalException.h"
#include "vrn/common/FileExists.h"

namespace vrn {

namespace {

const std::string kPathSeparator = "\\";

// The folder completed with a back-slash, as the folder lists keep it.
std::string CompleteFolder(const std::string& folder) {
    // An existing trailing back-slash is kept, so "tex" and "tex\" both become "tex\" and compare
    // equal in the folder lists.
    if (!folder.empty() && folder.back() == '\\') return folder;
    return folder + kPathSeparator;
}

// The file name plus the default extension when its last component has no '.'.
std::string WithExtension(const std::string& fileName, const std::string& extension) {
    const std::string last = TextAfterLast(fileName, kPathSeparator);
    // Only a dot after the last back-slash counts: "grass" with ".dds" becomes "grass.dds", while
    // "grass.old" keeps its name.
    if (last.find('.') != std::string::npos) return fileName;
    return fileName + extension;
}

}  // namespace

// Example: ("a.png", 1, 5) sorts before ("b.png", 0, 0) on the name alone; with equal names, caps
// 0 comes before caps 1 whatever the groups.
bool CResourceTypeLess::operator()(const SResourceSpec& a, const SResourceSpec& b) const {
    if (a.fileName != b.fileName) return a.fileName < b.fileName;
    if (a.caps != b.caps) return a.caps < b.caps;
    return a.group < b.group;
}

CResourceManager::CResourceManager(IRenderDevice* device) : device_(device) {}

CResourceManager::~CResourceManager() {
    // Deletes whatever the types still record, whatever the reference counts, and leaves the types
    // themselves registered.
    VRN_TRY
        // Normally empty: the texture and mesh managers remove their types first.
        for (auto& [name, type] : types_) {
            for (auto& [key, info] : type.resources)
                delete info.resource;
            type.resources.clear();
        }
    VRN_DTOR_CATCH("vrn::CResourceManager::~CResourceManager")
}

bool CResourceManager::RegisterResourceFactory(const std::string& typeName,
                                               const std::string& defaultExtension, ResourceFactory factory) {
    VRN_TRY
        if (!factory) VRN_RAISE("Invalid parameter");
        // A taken name leaves the existing type, its folders and its resources untouched.
        if (types_.count(typeName) != 0) return false;
        SResourceType type;
        type.defaultExtension = defaultExtension;
        types_.emplace(typeName, std::move(type));
        // Filled in step with types_; GetResource returns null unless both maps know the name.
        factories_[typeName] = factory;
        return true;
    VRN_CATCH("vrn::CResourceManager::RegisterResourceType")
}

bool CResourceManager::RemoveResourceType(const std::string& typeName, bool force) {
    VRN_TRY
        auto it = types_.find(typeName);
        if (it == types_.end()) return false;
        auto& resources = it->second.resources;
        if (!resources.empty()) {
            if (!force) return false;
            // Delete in key order; each entry leaves the table before its resource goes,
            // so a resource whose destructor looks at the manager finds no stale entry.
            while (!resources.empty()) {
                IResource* resource = resources.begin()->second.resource;
                resources.erase(resources.begin());
                delete resource;
            }
        }
        // Both maps lose the name together, so a later registration under it starts empty.
        factories_.erase(typeName);
        types_.erase(it);
        return true;
    VRN_CATCH("vrn::CResourceManager::RemoveResourceType")
}

std::list<std::string>* CResourceManager::FolderList(const std::string& typeName) {
    // The empty name selects the common list; an unregistered name yields null, which every folder
    // operation turns into false.
    if (typeName.empty()) return &commonFolders_;
    auto it = types_.find(typeName);
    return it == types_.end() ? nullptr : &it->second.folders;
}

bool CResourceManager::AddResourceFolder(const std::string& folder, const std::string& typeName) {
    VRN_TRY
        if (folder.empty()) return false;
        auto* folders = FolderList(typeName);
        if (!folders) return false;
        // Duplicates are not checked: a folder added twice is searched twice and needs two
        // removals.
        folders->push_back(CompleteFolder(folder));
        return true;
    VRN_CATCH("vrn::CResourceManager::AddResourceFolder")
}

bool CResourceManager::RemoveResourceFolder(const std::string& folder, const std::string& typeName) {
    VRN_TRY
        if (folder.empty()) return false;
        auto* folders = FolderList(typeName);
        if (!folders) return false;
        const std::string complete = CompleteFolder(folder);
        for (auto it = folders->begin(); it != folders->end(); ++it) {
            // The match is on the completed form, and only the first equal entry is removed.
            if (*it == complete) {
                folders->erase(it);
                return true;
            }
        }
        return false;
    VRN_CATCH("vrn::CResourceManager::RemoveResourceFolder")
}

bool CResourceManager::RemoveAllResourceFolders(const std::string& typeName) {
    VRN_TRY
        auto* folders = FolderList(typeName);
        if (!folders) return false;
        folders->clear();
        return true;
    VRN_CATCH("vrn::CResourceManager::RemoveAllResourceFolders")
}

bool CResourceManager::Search(const SResourceType& type, const std::string& fileName,
                              std::string* found) const {
    // No name: a folder would be "found" in its place.
    if (fileName.empty()) return false;
    // The default extension applies below the folders too, so a name without one
    // finds the same file wherever it lies.
    const std::string name = WithExtension(fileName, type.defaultExtension);
    // The name as given, relative or absolute, is tried before any folder.
    if (FileExists(name)) {
        *found = name;
        return true;
    }
    // Type folders first, then common folders, each in insertion order; the first existing
    // candidate wins.
    for (const auto* folders : {&type.folders, &commonFolders_}) {
        for (const auto& folder : *folders) {
            const std::string candidate = folder + name;
            if (FileExists(candidate)) {
                *found = candidate;
                return true;
            }
        }
    }
    return false;
}

std::string CResourceManager::FindResourceFile(const std::string& typeName,
                                               const std::string& fileName) const {
    VRN_TRY
        auto it = types_.find(typeName);
        if (it == types_.end()) return std::string();
        std::string found;
        // An empty or unfound name gives "", the same as an unregistered type.
        if (!Search(it->second, fileName, &found)) return std::string();
        return found;
    VRN_CATCH("vrn::CResourceManager::FindResourceFile")
}

IResource* CResourceManager::GetResource(const std::string& typeName, const std::string& fileName, int caps,
                                         unsigned group) {
    VRN_TRY
        auto typeIt = types_.find(typeName);
        if (typeIt == types_.end()) return nullptr;
        auto factoryIt = factories_.find(typeName);
        if (factoryIt == factories_.end()) return nullptr;
        SResourceType& type = typeIt->second;

        SResourceSpec key;
        // The key holds the path Search found, so one file reached through different folders gives
        // one key, while names resolving to different paths never share.
        if (!Search(type, fileName, &key.fileName)) return nullptr;
        key.type = typeName;
        key.caps = caps;
        key.group = group;

        auto entry = type.resources.find(key);
        // The unshared group never reuses an entry: each request makes a new resource, and the
        // multimap keeps one entry per object even when keys are equal.
        if (entry != type.resources.end() && group != kUnsharedGroup) {
            ++entry->second.refCount;
            return entry->second.resource;
        }

        IResource* resource = nullptr;
        try {
            // The factory gets the address of the local key; CResource copies it, so the resource
            // keeps its spec after this call returns.
            resource = factoryIt->second(device_, &key);
        } catch (...) {
            return nullptr;  // a failed load is reported as null, never as an exception
        }
        if (!resource) return nullptr;
        // The entry starts at count 1 for this caller; later requests with the same key count it
        // up.
        type.resources.emplace(key, SResourceInfo{1, resource});
        return resource;
    VRN_CATCH("vrn::CResourceManager::GetResource")
}

bool CResourceManager::ReleaseResource(IResource* resource) {
    VRN_TRY
        if (!resource) return false;
        const SResourceSpec* spec = resource->GetResourceSpec();
        if (!spec) return false;
        auto typeIt = types_.find(spec->type);
        if (typeIt == types_.end()) return false;
        auto& resources = typeIt->second.resources;
        // Unshared resources may share a key: the entry is the one holding this object.
        auto [first, last] = resources.equal_range(*spec);
        auto entry =
            std::find_if(first, last, [resource](const auto& e) { return e.second.resource == resource; });
        if (entry == last) {
            // An object claiming a recorded key that is not the recorded resource.
            if (first != last) VRN_RAISE("Data structure error");
            return false;
        }

        // Example: a shared texture requested three times has count 3; the first two releases keep
        // it, and the third erases its entry before deleting it.
        if (--entry->second.refCount > 0) return true;
        resources.erase(entry);
        delete resource;
        return true;
    VRN_CATCH("vrn::CResourceManager::ReleaseResource")
}

}  // namespace vrn
