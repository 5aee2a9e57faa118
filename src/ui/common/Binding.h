#pragma once

#include <functional>
#include <utility>

// A value the host view owns, handed to a child view as a getter/setter
// pair: the child reads the current value when it needs it and writes
// changes back, so host and child never hold two copies that drift apart.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    T operator()() const { return get(); }

    // A binding over a variable the caller keeps alive for as long as the binding.
    static Binding over(T& storage)
    {
        return {[&storage] { return storage; }, [&storage](const T& value) { storage = value; }};
    }

    // A binding whose writes are dropped: for previews and tests that only read.
    static Binding constant(T value)
    {
        return {[value = std::move(value)] { return value; }, [](const T&) {}};
    }
};
