#pragma once
// One node of a mesh's frame tree, as handed out by an importer.

#include "vrn/common/CMatrix4x4.h"

#include <string>

namespace vrn {

struct SMeshNode {
    std::string name;
    int depth = 0;   // root 0, a child one more than its parent
    int parent = 0;  // index of the parent node; the root's parent is itself
    int numChildren = 0;
    CMatrix4x4 localMatrix;
    CMatrix4x4 auxMatrix;
};

}  // namespace vrn
