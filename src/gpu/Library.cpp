/*
 * Builds name-to-entry tables for kernels, vertex functions and fragment functions, and answers
 * lookups from them. The default library is gathered from the free functions that list each part,
 * filtered by a set of excluded names, then copied into the maps by the constructor. The maps are
 * not changed after that.
 */
#include "gpu/Library.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace velvik::gpu {

Library::Library(std::span<const KernelEntry> kernels, std::span<const VertexEntry> vertexFunctions,
                 std::span<const FragmentEntry> fragmentFunctions) {
    // emplace keeps the first entry of a given name, so a later duplicate is silently ignored.
    for (const KernelEntry& entry : kernels)
        kernels_.emplace(std::string(entry.name), entry);
    for (const VertexEntry& entry : vertexFunctions) {
        vertexFunctions_.emplace(std::string(entry.name), entry);
    }
    for (const FragmentEntry& entry : fragmentFunctions) {
        fragmentFunctions_.emplace(std::string(entry.name), entry);
    }
}

std::shared_ptr<Library> Library::makeDefault() {
    return makeDefaultWithout({});
}

std::shared_ptr<Library> Library::makeDefaultWithout(std::span<const std::string_view> names) {
    const auto kept = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) == names.end();
    };
    std::vector<KernelEntry> kernels;
    for (auto part : {pixelKernels(), geometryKernels()}) {
        std::copy_if(part.begin(), part.end(), std::back_inserter(kernels),
                     [&](const KernelEntry& e) { return kept(e.name); });
    }
    std::vector<VertexEntry> vertices;
    // vertexFunctions() is called twice, so both spans must view the same array for begin and end
    // to pair up.
    std::copy_if(vertexFunctions().begin(), vertexFunctions().end(), std::back_inserter(vertices),
                 [&](const VertexEntry& e) { return kept(e.name); });
    std::vector<FragmentEntry> fragments;
    std::copy_if(fragmentFunctions().begin(), fragmentFunctions().end(),
                 std::back_inserter(fragments),
                 [&](const FragmentEntry& e) { return kept(e.name); });
    // The constructor copies the entries, so these local vectors may die here.
    return std::make_shared<Library>(kernels, vertices, fragments);
}

// The pointer aims into the map and is valid only while the library lives; an unknown name gives
// null.
const KernelEntry* Library::kernel(std::string_view name) const {
    const auto it = kernels_.find(name);
    return it == kernels_.end() ? nullptr : &it->second;
}

const VertexEntry* Library::vertexFunction(std::string_view name) const {
    const auto it = vertexFunctions_.find(name);
    return it == vertexFunctions_.end() ? nullptr : &it->second;
}

const FragmentEntry* Library::fragmentFunction(std::string_view name) const {
    const auto it = fragmentFunctions_.find(name);
    return it == fragmentFunctions_.end() ? nullptr : &it->second;
}

}  // namespace velvik::gpu
