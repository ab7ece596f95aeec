#pragma once
// The bindings of one document by element: an open-addressing table keyed by
// the address of the element's node. Every lookup of the binding layer, every
// new binding and every removal of a subtree goes through it, so a probe must
// stay within one cache line in the common case; a node-based map would chase
// a pointer per probe and allocate per binding.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TXMLNode;

class TBindingTable {
public:
    // The binding stored for key; null when there is none.
    const std::shared_ptr<TXMLNode>* Find(const void* key) const;
    // Stores the binding of key, which must not be stored yet.
    void Insert(const void* key, std::shared_ptr<TXMLNode> binding);
    // Removes the binding of key and hands it back; null when there is none.
    std::shared_ptr<TXMLNode> Take(const void* key);
    // Empties the table and hands back every binding it held, in no particular order.
    std::vector<std::shared_ptr<TXMLNode>> TakeAll();
    // The number of stored bindings.
    size_t Size() const { return FCount; }

private:
    struct TSlot {
        const void* key = nullptr;
        std::shared_ptr<TXMLNode> binding;
    };
    size_t Home(const void* key) const;
    void Grow();

    std::vector<TSlot> FSlots; // a power of two in size, or empty
    size_t FCount = 0;
};
