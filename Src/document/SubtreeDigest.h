#pragma once
// A 64-bit digest of what an element's subtree would be saved as: node kinds,
// names, attributes and texts, in document order. The recomputation takes two
// subtrees with equal digests as equal; by chance two different ones collide
// once in 2^64, so nothing adversarial may ever depend on it.

#include <pugixml.hpp>

#include <bit>
#include <cstdint>

class TDigest {
public:
    void Add(std::uint64_t word)
    {
        // MurmurHash3's 64-bit block mixing: every input bit reaches every state bit.
        word *= 0x87C37B91114253D5ull;
        word = std::rotl(word, 31);
        word *= 0x4CF5AD432745937Full;
        FHash ^= word;
        FHash = std::rotl(FHash, 27) * 5 + 0x52DCE729;
        ++FWords;
    }
    // What a text is in its node: tells a name from a value of the same letters.
    enum TTextKind : std::uint64_t { ElementName, AttributeName, AttributeValue, Text };
    // The text, seven bytes a word; the last word also holds its kind and length,
    // so that "ab" then "c" differs from "a" then "bc".
    void Add(const char* text, TTextKind kind)
    {
        std::uint64_t w = 0;
        unsigned shift = 0, size = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, ++size) {
            w |= std::uint64_t(*p) << shift;
            shift += 8;
            if (shift == 56) {
                Add(w);
                w = 0;
                shift = 0;
            }
        }
        Add(w | (0x80ull | kind << 5 | (size & 31)) << 56);
    }
    std::uint64_t Value() const
    {
        std::uint64_t h = FHash ^ FWords;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    }

private:
    std::uint64_t FHash = 0x243F6A8885A308D3ull;
    std::uint64_t FWords = 0;
};

// Adds the names and values of node's attributes to digest, in order.
void AddAttributes(TDigest& digest, const pugi::xml_node& node);

// Adds node's subtree to digest; a null node adds a mark of its own. With
// withoutSetVariables, what a landmark set's "Variables" holds is left out (the
// element and its attributes count): the variable pass rebuilds it from the rest.
void AddSubtree(TDigest& digest, const pugi::xml_node& node, bool withoutSetVariables);
// The value of a digest of node's subtree alone, as AddSubtree makes it.
std::uint64_t SubtreeDigest(const pugi::xml_node& node, bool withoutSetVariables);
