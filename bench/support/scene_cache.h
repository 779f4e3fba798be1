// Scenes built once per size and kept for every repetition of a benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <string>

// The scene of `count` items, made by `make(scene, count, &error)` on first
// use; null (and the benchmark skipped with the error) when making fails.
template <typename Scene, typename Make>
Scene* SceneFor(std::map<int, std::unique_ptr<Scene>>& scenes, int count, Make make, benchmark::State& state)
{
    auto& slot = scenes[count];
    if (!slot) {
        slot = std::make_unique<Scene>();
        std::string error;
        if (!make(*slot, count, &error)) {
            slot.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
    }
    return slot.get();
}
