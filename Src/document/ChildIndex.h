#pragma once
// An index from a text key to the binding of a child element, kept beside the
// parent's binding object. It holds plain pointers: a binding lives as long as
// its element stays in the document, and every removal of a child reaches the
// parent's ChildListChanged, which drops the index first.
// The owner drops it whenever its children change (ChildListChanged) and fills
// it again on the next lookup, so a run of edits costs one rebuild, not one
// per edit, and every lookup afterwards is a single hash probe.

#include "AppendBuffer.h"
#include "XMLNode.h"
#include "hash.h"

#include <cstring>
#include <memory>
#include <typeinfo>

class TChildIndex {
public:
    // The hash of a key, four UTF-16 units at a time; landmark sets key their own tables with it too.
    static quint32 HashOf(QStringView key)
    {
        // Four code units at a time: keys are landmark and variable ids of a few
        // letters, hashed for every lookup of a pass, where a unit-by-unit hash
        // would cost more than the probe. The last multiplication's high bits are
        // folded down, as the slot is picked by the low ones.
        const char16_t* p = key.utf16();
        qsizetype n = key.size();
        quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
        for (; n >= 4; n -= 4, p += 4) {
            quint64 w;
            std::memcpy(&w, p, sizeof w);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        quint64 w = 0;
        switch (n) {
        case 3:
            w |= quint64(p[2]) << 32;
            [[fallthrough]];
        case 2:
            w |= quint64(p[1]) << 16;
            [[fallthrough]];
        case 1:
            w |= quint64(p[0]);
            break;
        default:
            break;
        }
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
        return quint32(h ^ (h >> 32));
    }
    // Whether two keys have the same code units, four at a time: most keys are
    // a few letters, compared without a call.
    static bool SameKey(QStringView a, QStringView b)
    {
        size_t n = size_t(a.size());
        if (n != size_t(b.size()))
            return false;
        const char16_t *p = a.utf16(), *q = b.utf16();
        for (; n >= 4; n -= 4, p += 4, q += 4) {
            quint64 x, y;
            std::memcpy(&x, p, sizeof x);
            std::memcpy(&y, q, sizeof y);
            if (x != y)
                return false;
        }
        for (; n > 0; --n)
            if (*p++ != *q++)
                return false;
        return true;
    }
    TChildIndex();
    ~TChildIndex();
    TChildIndex(const TChildIndex&) = delete;
    TChildIndex& operator=(const TChildIndex&) = delete;

    // Whether the index describes the children as they are now.
    bool Valid() const { return FValid; }
    // Forgets every entry; the next lookup must fill the index first.
    void Invalidate();
    // Empties the index and marks it valid, ready to be filled; capacity is a hint.
    // inOrder: the owner stores the key of each child from now on in the children's
    // order, the walk that fills it first and every append after it.
    void Reset(int capacity = 0, bool inOrder = false);
    // Whether the index lists the children in their order, one key each: filled
    // so since a Reset that said it would be, and no key stored twice or removed.
    bool ListsInOrder() const { return FValid && FInOrder; }
    // Stores the child's binding under key, replacing an earlier one with the same key.
    void Put(QStringView key, void* binding);
    // Put for a key given as UTF-8 text, as an attribute holds it.
    void PutUtf8(const char* key, void* binding);
    // The binding stored under key; null when the key is missing.
    void* Find(const QString& key) const { return Find(QStringView(key)); }
    // Find for a part of a longer text; inline, as every landmark lookup of a pass asks it.
    void* Find(QStringView key) const
    {
        if (FCount == 0)
            return nullptr;
        bool found = false;
        const TSlot* s = Probe(key, HashOf(key), found);
        return found ? BindingAt(s->at) : nullptr;
    }
    // Removes the key; nothing when it is missing.
    void Remove(QStringView key);
    // Every key, in the order they were first stored.
    QStringList Keys() const;
    // Calls f(key, binding) for every key, in the order they were first stored.
    template <class F>
    void ForEach(F&& f) const
    {
        for (quint32 at = 0; at < FChars.Size();) {
            const quint32 size = SizeAt(at);
            if (LiveAt(at))
                f(QStringView(FChars.Data() + at + kHeader, qsizetype(size)), BindingAt(at));
            at += kHeader + size;
        }
    }
    // The number of keys.
    int Count() const { return FCount; }

private:
    // The keys live one after another in one array, each behind a header that
    // holds its binding too, and the table's slots hold the hash and where the
    // key stands: an index is filled and dropped again for every landmark set a
    // pass makes, so it must not allocate per key, a dropped index keeps its
    // memory for the next filling, and a lookup reads its slot and its key's
    // entry, nothing else. A probe that misses (most lookups of a dotted Id do)
    // reads the slots alone, eight bytes each, so that a set's table of a few
    // hundred landmarks stays small enough to be made and read cheaply.
    struct TSlot {
        quint32 hash;
        quint32 at; // the key's header in FChars, or kEmpty / kRemoved
    };
    static constexpr quint32 kEmpty = ~quint32(0);
    static constexpr quint32 kRemoved = kEmpty - 1;
    // A key's header: its length's low and high 16 bits, whether it is stored,
    // and its binding's pointer.
    static constexpr quint32 kLiveAt = 2;
    static constexpr quint32 kBindingAt = 3;
    static constexpr quint32 kHeader = kBindingAt + sizeof(void*) / sizeof(char16_t);
    quint32 SizeAt(quint32 at) const { return quint32(FChars[at]) | quint32(FChars[at + 1]) << 16; }
    bool LiveAt(quint32 at) const { return FChars[at + kLiveAt] != 0; }
    void* BindingAt(quint32 at) const
    {
        void* binding;
        std::memcpy(&binding, FChars.Data() + at + kBindingAt, sizeof binding);
        return binding;
    }
    void SetBindingAt(quint32 at, void* binding) { std::memcpy(&FChars[at + kBindingAt], &binding, sizeof binding); }
    // The slot holding key, or the slot where it would go (an empty one, or
    // the first removed one met on the way) with found false; null for an empty table.
    TSlot* Probe(QStringView key, quint32 hash, bool& found) const
    {
        found = false;
        if (FTable.empty())
            return nullptr;
        const size_t mask = FTable.size() - 1;
        TSlot* table = FTable.data();
        TSlot* reuse = nullptr;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            TSlot& s = table[i];
            if (s.at == kEmpty)
                return reuse ? reuse : &s;
            if (s.at == kRemoved) {
                if (!reuse)
                    reuse = &s;
                continue;
            }
            if (s.hash != hash || SizeAt(s.at) != quint32(key.size()))
                continue;
            if (SameKey(QStringView(FChars.Data() + s.at + kHeader, key.size()), key)) {
                found = true;
                return &s;
            }
        }
    }
    void Grow();

    // A short key's entry is copied in one block of this many units, into room
    // that the keys' array keeps past its end.
    static constexpr quint32 kBlock = 32;
    // The keys' entries one after another, kept when the index is dropped, for the next filling.
    TAppendBuffer<char16_t, 16 * 8> FChars;
    mutable std::vector<TSlot> FTable; // a power of two in size, or empty
    int FCount = 0;
    int FUsed = 0; // slots not empty, removed ones included
    bool FValid = false;
    bool FInOrder = false;
};

// Keeps an index valid across one edit that the owner makes itself: the
// change notifications of the edit are ignored while the guard lives, and the
// owner then records the edit's effect in the index directly. When the edit
// throws, the index is dropped, as any other change would drop it.
class TIndexEditGuard {
public:
    TIndexEditGuard(bool& editing, TChildIndex& index)
        : FEditing(editing), FIndex(index), FExceptions(std::uncaught_exceptions())
    {
        FEditing = true;
    }
    ~TIndexEditGuard()
    {
        FEditing = false;
        if (std::uncaught_exceptions() > FExceptions)
            FIndex.Invalidate();
    }
    TIndexEditGuard(const TIndexEditGuard&) = delete;
    TIndexEditGuard& operator=(const TIndexEditGuard&) = delete;

private:
    bool& FEditing;
    TChildIndex& FIndex;
    int FExceptions;
};

// The binding of an element as the class T (created on first use); null when
// the element is bound to another class.
template <class T>
T* BindingAs(TXMLDocument* doc, pugi::xml_node node)
{
    if (!doc)
        return nullptr;
    TXMLNode* b = doc->BindingOf(node);
    if (!b)
        return nullptr;
    // An index fills itself with bindings of exactly T, where comparing the
    // type is enough and far cheaper than the cast through the interfaces.
    if (typeid(*b) == typeid(T))
        return static_cast<T*>(b);
    return CastBinding<T>(b);
}

// A handle of a binding as the interface I; the pointer was cast once when the
// index was filled, so a lookup pays no further cast.
template <class I, class T>
std::shared_ptr<I> HandleOf(T* binding)
{
    if (!binding)
        return nullptr;
    return std::shared_ptr<I>(binding->shared_from_this(), static_cast<I*>(binding));
}

// The first element from node on (node itself included) along its siblings
// whose binding implements I; null when there is none. Other elements are
// passed over, so a walk over one kind of child is never cut short by another.
template <class I>
std::shared_ptr<I> FirstSiblingAs(TXMLDocument* doc, pugi::xml_node node)
{
    if (!doc)
        return nullptr;
    for (; node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        if (auto p = CastHandle<I>(doc->Bind(node)))
            return p;
    }
    return nullptr;
}

// The element after current among the children of parent whose binding
// implements I; null after the last, or when current is not a child of parent.
template <class I>
std::shared_ptr<I> NextSiblingAs(TXMLDocument* doc, pugi::xml_node parent, const IXMLNodePtr& current)
{
    if (!doc || !current || !current->IsBound() || current->Node().parent() != parent)
        return nullptr;
    return FirstSiblingAs<I>(doc, current->Node().next_sibling());
}

// The first child element with a given name as the interface I, kept by its
// parent's binding: a lookup asked for every landmark or variable would scan
// the children and cast the binding each time. The parent calls Forget whenever
// its children change (ChildListChanged) and when it is detached; a kept child
// that has left the parent meanwhile is looked up again.
template <class I>
class TCachedChild {
public:
    std::shared_ptr<I> Get(const TXMLNode& parent, const QString& name) const
    {
        const bool stale = FChild ? !FChild->IsBound() || FChild->Node().parent() != parent.Node() : !FLooked;
        if (stale) {
            FChild = parent.ChildAs<I>(name);
            FLooked = parent.IsBound();
        }
        return FChild;
    }
    void Forget()
    {
        FChild.reset();
        FLooked = false;
    }

private:
    mutable std::shared_ptr<I> FChild;
    mutable bool FLooked = false;
};
