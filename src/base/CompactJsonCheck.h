#pragma once

#include <QVarLengthArray>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillmere::base::json {

// Checks JSON text as compact writers write it (Qt's, ours) and finds where each value ends,
// several times faster than a general parser. What it takes, every JSON parser takes and reads
// alike: no white space, no escape in a key, no lone surrogate, integer parts of up to 18
// digits, fractions of up to 40 digits and exponents of up to two, nesting up to 64 levels.
// Anything else gives nullptr, whether it is not JSON or is JSON it leaves to a full parser to
// judge. The objects of an array that share the keys of the one before are checked against
// them, which is most of the speed on the payloads it reads. Bytes beyond ASCII inside strings
// are not looked at: the caller checks the text's UTF-8.
//
// REQUIRES (of every call taking `end`): [at, end) is readable and ends with '}' or ']' (which
// ends every number in it), and at least 16 readable bytes follow `end`.

// One member of an object the check took: its key as it is written (never with an escape) and
// the text of its value.
struct CheckedMember {
    std::string_view key;
    std::string_view value;
};
using CheckedMembers = QVarLengthArray<CheckedMember, 24>;

// The objects of the lists among an object's members, listed by the check that took the object
// so that a reader of the object's lists need not walk them again.
struct CheckedLists {
    struct List {
        const char* at = nullptr; // where the list's text starts
        std::uint32_t first = 0;  // its first object in `objects`
        std::uint32_t count = 0;
    };
    struct Object {
        std::uint32_t first = 0; // its first member in `members`
        std::uint32_t count = 0;
    };
    std::vector<List> lists; // only lists whose every item is an object
    std::vector<Object> objects;
    std::vector<CheckedMember> members;

    void clear()
    {
        lists.clear();
        objects.clear();
        members.clear();
    }
    // The list whose text starts at `at`; nullptr when it was not listed.
    const List* listAt(const char* at) const
    {
        for (const List& list : lists) {
            if (list.at == at) {
                return &list;
            }
        }
        return nullptr;
    }
};

// An object the check took, as its readers see it: its members, and the objects of its lists
// when the check listed them.
struct CheckedObject {
    std::span<const CheckedMember> members;
    const CheckedLists* lists = nullptr;
};

// The keys of the last object checked with it, each with the byte before it ('{' or ','), its
// colon and the kind of its value: the next object with the same keys in the same order is
// checked against them in one pass. The check's own; a caller only keeps one for a run of
// objects (the items of a list, the records of a payload).
struct CheckedShape {
    static constexpr int kMaxKeys = 32;
    static constexpr int kMaxText = 480;

    struct Key {
        std::uint16_t at = 0;   // in `text`
        std::uint16_t size = 0; // the key with the byte before it, its quotes and its colon
        std::uint16_t mask = 0; // a bit for each of its bytes, when it is at most 16 long
        char kind = 0;          // its value's first byte, '0' for every number
    };
    char text[kMaxText + 16]; // 16 readable bytes past the text, for the comparisons
    Key keys[kMaxKeys];
    int keyCount = 0;
    int size = 0;
    bool usable = false;
};

// The end of the value at `at`, or nullptr.
const char* checkedValueEnd(const char* at, const char* end);
// The end of the object at `at`, its members listed in `members` in text order; nullptr when
// there is no object there or it is not taken (`members` then holds anything). With `shape`,
// the object is checked as one of a run of objects that share their keys; with `lists`, the
// objects of its lists are listed there (after what it holds).
const char* checkedObjectEnd(const char* at, const char* end, CheckedMembers& members,
                             CheckedShape* shape = nullptr, CheckedLists* lists = nullptr);

// Text the check took (or a value inside it), walked without checking it again.
// The end of the value at `at`.
const char* endOfChecked(const char* at);
// Calls `item(text)` for each item of the array `array`, in order.
template <typename Item>
void forEachCheckedItem(std::string_view array, Item item)
{
    const char* at = array.data() + 1;
    if (*at == ']') {
        return;
    }
    while (true) {
        const char* const end = endOfChecked(at);
        item(std::string_view(at, static_cast<std::size_t>(end - at)));
        if (*end != ',') {
            return;
        }
        at = end + 1;
    }
}

} // namespace quillmere::base::json
