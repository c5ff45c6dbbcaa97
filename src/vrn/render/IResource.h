// Resources: objects made from a file and shared between the users that ask for
// the same file with the same settings. The resource manager owns them.
#pragma once

#include <string>

namespace vrn {

// The key of a resource and what its factory is given.
struct SResourceSpec {
    std::string type;      // the resource type's name ("Texture", "Mesh")
    std::string fileName;  // the full path under which the file was found
    int caps = 0;          // creation flags, passed through to the resource
    unsigned group = 0;    // the caller's group; 0xFFFFFFFF: the resource is not shared
};

// The group under which a resource is never shared.
constexpr unsigned kUnsharedGroup = 0xFFFFFFFFu;

class IResource {
public:
    virtual ~IResource() = default;
    // The key under which the manager holds the resource.
    virtual const SResourceSpec* GetResourceSpec() const = 0;
};

}  // namespace vrn
