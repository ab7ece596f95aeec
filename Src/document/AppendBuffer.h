#pragma once
// An array of plain units that grows only at its end and is emptied whole. It
// keeps its room when emptied, and units are written straight into that room:
// the layer fills such arrays for every landmark set a pass makes, where a
// vector would initialise what it grows by and copy each insertion through a call.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

template <class T, size_t Minimum>
class TAppendBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    T* Data() { return FData.get(); }
    const T* Data() const { return FData.get(); }
    T& operator[](size_t i) { return FData[i]; }
    T operator[](size_t i) const { return FData[i]; }
    size_t Size() const { return FSize; }
    void Clear() { FSize = 0; }
    // Room for n more units after those used, valid until room is asked again.
    T* Room(size_t n)
    {
        if (FCapacity - FSize < n)
            Grow(n);
        return FData.get() + FSize;
    }
    // Ends the units used at end, within the room given last.
    void Used(T* end) { FSize = size_t(end - FData.get()); }
    void Append(const T* units, size_t n)
    {
        T* at = Room(n);
        std::memcpy(at, units, n * sizeof(T));
        FSize += n;
    }

private:
    void Grow(size_t n)
    {
        const size_t capacity = std::max({2 * FCapacity, FSize + n, Minimum});
        auto data = std::make_unique_for_overwrite<T[]>(capacity);
        if (FSize)
            std::memcpy(data.get(), FData.get(), FSize * sizeof(T));
        FData = std::move(data);
        FCapacity = capacity;
    }

    std::unique_ptr<T[]> FData;
    size_t FSize = 0, FCapacity = 0;
};
