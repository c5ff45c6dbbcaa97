// The resource manager: a registry of resource types by name, each with a
// default extension, search folders and the table of its live resources. It
// finds a resource's file, creates the resource through the type's factory,
// counts references and deletes a resource when its count returns to zero.
#pragma once

#include <list>
#include <map>
#include <new>
#include <string>

#include "vrn/render/IResource.h"

namespace vrn {

class IRenderDevice;
class CTexture;

// Makes a resource of a type: a new object as its IResource part, or null.
using ResourceFactory = IResource* (*)(IRenderDevice* device, const SResourceSpec* spec);

// The factory of a resource class: new T(device, spec), or null when the
// allocation yields null. Exceptions of T's constructor pass on.
template <class T>
IResource* CreateResource(IRenderDevice* device, const SResourceSpec* spec) {
    T* resource = new (std::nothrow) T(device, spec);
    return resource;
}

// The factory of the "Texture" type: new CTexture(device, spec) as its IResource
// part, or null. (A template only so that this header needs no CTexture definition.)
template <class Texture = CTexture>
IResource* CreateTextureResource(IRenderDevice* device, const SResourceSpec* spec) {
    return CreateResource<Texture>(device, spec);
}

// Orders keys by file name, then caps, then group; the type name does not take
// part (keys are only compared within one type's table).
struct CResourceTypeLess {
    bool operator()(const SResourceSpec& a, const SResourceSpec& b) const;
};

class CResourceManager {
public:
    struct SResourceInfo {
        unsigned refCount = 0;
        IResource* resource = nullptr;
    };

    struct SResourceType {
        std::string defaultExtension;    // appended to file names without one
        std::list<std::string> folders;  // each ends in a back-slash; searched in order
        // Every resource the manager made. A shared key has one entry; resources of the
        // unshared group may repeat a key, one entry each.
        std::multimap<SResourceSpec, SResourceInfo, CResourceTypeLess> resources;
    };

    explicit CResourceManager(IRenderDevice* device);
    // Deletes every resource still recorded.
    ~CResourceManager();

    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // Registers the type with the factory of class T; false when the name is taken.
    template <class T>
    bool RegisterResourceType(const std::string& typeName, const std::string& defaultExtension) {
        return RegisterResourceFactory(typeName, defaultExtension, &CreateResource<T>);
    }
    // The same with an explicit factory.
    bool RegisterResourceFactory(const std::string& typeName, const std::string& defaultExtension,
                                 ResourceFactory factory);

    // Removes the type. With resources still recorded: false without force; with
    // force they are all deleted, whatever their reference counts.
    bool RemoveResourceType(const std::string& typeName, bool force);

    // Folder operations. Type name "" means the common folders searched for every
    // type. A back-slash is appended to the folder unless it ends in one. An
    // empty folder name (which would become the root "\") is refused with false.
    bool AddResourceFolder(const std::string& folder, const std::string& typeName);
    bool RemoveResourceFolder(const std::string& folder, const std::string& typeName);
    bool RemoveAllResourceFolders(const std::string& typeName);

    // The path the file search finds: the name as given (with the type's default
    // extension when its last component has no '.'), then below each of the type's
    // folders, then below each common folder. "" when unregistered or not found.
    std::string FindResourceFile(const std::string& typeName, const std::string& fileName) const;

    // The shared resource for (file, caps, group), or a new one; null on any failure.
    IResource* GetResource(const std::string& typeName, const std::string& fileName, int caps,
                           unsigned group);

    // Counts the resource's entry down; at 0 the resource is deleted.
    bool ReleaseResource(IResource* resource);

private:
    bool Search(const SResourceType& type, const std::string& fileName, std::string* found) const;
    std::list<std::string>* FolderList(const std::string& typeName);

    IRenderDevice* device_;
    std::map<std::string, ResourceFactory> factories_;
    std::map<std::string, SResourceType> types_;
    std::list<std::string> commonFolders_;
};

}  // namespace vrn
