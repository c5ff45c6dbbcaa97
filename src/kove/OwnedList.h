// Lists of objects a back-end class owns and hands out as interface pointers (meshes,
// models, cameras, lights, sprites, fonts). Shared by all back-ends.
#pragma once

#include <list>

namespace kove {

// Deletes every object of the list, front first. Each is taken out before it is
// deleted, so a destructor never sees itself in the list.
template <class Entry>
void DeleteAll(std::list<Entry*>& entries) {
    while (!entries.empty()) {
        Entry* entry = entries.front();
        entries.pop_front();
        delete entry;
    }
}

// Takes the first entry that is object (compared as the interface it was handed out
// as) out of the list and deletes it; false when the list holds no such entry.
template <class Entry, class Object>
bool DeleteEntry(std::list<Entry*>& entries, Object* object) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (static_cast<Object*>(*it) != object) continue;
        Entry* found = *it;
        entries.erase(it);
        delete found;
        return true;
    }
    return false;
}

}  // namespace kove
