/*
 * Builds a MaxMind DB image in memory: a binary tree over the bits of 128-bit addresses, followed
 * by the encoded records and the metadata. Records must be added before the ranges that use them,
 * since insert checks the index. Insert and remove both go through set_network, where the latest
 * call wins. Writing works on a copy of the nodes, which it folds, numbers and then serializes.
 */
#include "mmdb_writer.hpp"

#include <algorithm>

namespace quorvel::mmdb {

namespace {

// A child slot holds kEmpty, a record index with the kLeaf bit set, or the index of another node.
// kEmpty has the kLeaf bit set too, so code that reads a record index must rule out kEmpty first.
constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
constexpr std::uint32_t kLeaf = 0x80000000u;
constexpr std::uint64_t kRecordLimit = std::uint64_t{1} << 24;

enum Type : int {
    kString = 2,
    kUint16 = 5,
    kUint32 = 6,
    kMap = 7,
    kUint64 = 9,
    kArray = 11,
};

// Writes the header before a value: type in the top three bits, size in the low five. Sizes from
// 29 up continue in one to three extra bytes, less the smallest size of their class: 300 gives
// size bits 30 and the bytes 0x00 0x0F, as 300 - 285 = 15. The size counts bytes for strings and
// numbers, pairs for maps and items for arrays.
void control(int type, std::size_t size, std::string& out) {
    const int type_bits = type <= 7 ? type : 0;
    std::string size_bytes;
    int size_bits = 0;
    if (size < 29) {
        size_bits = static_cast<int>(size);
    } else if (size < 29 + 256) {
        size_bits = 29;
        size_bytes.push_back(static_cast<char>(size - 29));
    } else if (size < 285 + 65536) {
        size_bits = 30;
        const std::size_t rest = size - 285;
        size_bytes = {static_cast<char>(rest >> 8), static_cast<char>(rest & 0xFF)};
    } else {
        size_bits = 31;
        const std::size_t rest = size - 65821;
        size_bytes = {static_cast<char>(rest >> 16), static_cast<char>((rest >> 8) & 0xFF),
                      static_cast<char>(rest & 0xFF)};
    }
    out.push_back(static_cast<char>((type_bits << 5) | size_bits));
    // Types above 7 do not fit three bits: the header says 0 and this byte, which must precede the
    // size bytes, carries the rest. An array, type 11, gives 4.
    if (type > 7) out.push_back(static_cast<char>(type - 7));
    out += size_bytes;
}

void encode_unsigned(int type, std::uint64_t value, std::string& out) {
    std::string bytes;
    // Big-endian without leading zero bytes: 300 becomes 0x01 0x2C, and 0 has no bytes at all,
    // only a header of size 0.
    for (; value != 0; value >>= 8) bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    control(type, bytes.size(), out);
    out += bytes;
}

// 128 for the address zero.
int trailing_zeros(Address a) {
    // Each half is tested before counting because __builtin_ctzll is undefined for zero.
    const auto low = static_cast<std::uint64_t>(a);
    const auto high = static_cast<std::uint64_t>(a >> 64);
    if (low != 0) return __builtin_ctzll(low);
    if (high != 0) return 64 + __builtin_ctzll(high);
    return 128;
}

}  // namespace

void encode(const Value& value, std::string& out) {
    if (const auto* text = std::get_if<std::string>(&value.data)) {
        control(kString, text->size(), out);
        out += *text;
    } else if (const auto* u16 = std::get_if<Uint16>(&value.data)) {
        encode_unsigned(kUint16, u16->value, out);
    } else if (const auto* u32 = std::get_if<Uint32>(&value.data)) {
        encode_unsigned(kUint32, u32->value, out);
    } else if (const auto* u64 = std::get_if<Uint64>(&value.data)) {
        encode_unsigned(kUint64, u64->value, out);
    } else if (const auto* map = std::get_if<Map>(&value.data)) {
        control(kMap, map->size(), out);
        // Pairs are written in the order they stand in the map; nothing is sorted here.
        for (const auto& [key, item] : *map) {
            control(kString, key.size(), out);
            out += key;
            encode(item, out);
        }
    } else {
        const auto& array = std::get<Array>(value.data);
        control(kArray, array.size(), out);
        for (const auto& item : array) encode(item, out);
    }
}

// The root is node 0 and exists from the start, with both halves empty.
Writer::Writer() : nodes_{Node{{kEmpty, kEmpty}}} {}

std::uint32_t Writer::add_record(Value value) {
    records_.push_back(std::move(value));
    return static_cast<std::uint32_t>(records_.size() - 1);
}

std::expected<void, std::string> Writer::insert(Address first, Address last, std::uint32_t record) {
    if (first > last) return std::unexpected("the range ends before it starts");
    if (record >= records_.size()) return std::unexpected("unknown record");
    // The range as the fewest aligned networks: each as large as its start's
    // alignment allows without passing the end.
    Address at = first;
    for (;;) {
        int bits = trailing_zeros(at);
        // Shifting by 128 is undefined, so the whole address space has its own case.
        auto span = [](int b) { return b == 128 ? ~Address{0} : (Address{1} << b) - 1; };
        while (bits > 0 && span(bits) > last - at) --bits;
        set_network(at, 128 - bits, kLeaf | record);
        const Address end = at + span(bits);
        // Tested before stepping on, as a range ending at the highest address would wrap round to
        // zero.
        if (end == last) return {};
        at = end + 1;
    }
}

void Writer::remove(Address network, int prefix) { set_network(network, prefix, kEmpty); }

void Writer::set_network(Address network, int prefix, std::uint32_t slot) {
    // A slot belongs to a parent node and the root has none, so the whole space is set as its two
    // halves.
    if (prefix == 0) {
        set_network(0, 1, slot);
        set_network(Address{1} << 127, 1, slot);
        return;
    }
    std::uint32_t node = 0;
    for (int depth = 0; depth < prefix; ++depth) {
        const int bit = static_cast<int>((network >> (127 - depth)) & 1);
        std::uint32_t child = nodes_[node].child[bit];
        if (depth == prefix - 1) {
            // Whatever lay under this network before is no longer reachable.
            nodes_[node].child[bit] = slot;
            return;
        }
        // The new node starts with the old answer in both halves; the walk then changes only the
        // half it follows. The slot is looked up again by index afterwards because push_back may
        // move the nodes.
        if (child == kEmpty || (child & kLeaf)) {
            // A wider network set before keeps the addresses around this one.
            nodes_.push_back(Node{{child, child}});
            child = static_cast<std::uint32_t>(nodes_.size() - 1);
            nodes_[node].child[bit] = child;
        }
        node = child;
    }
}

std::expected<std::string, std::string> Writer::write(Map metadata) const {
    // A node whose two halves give the same answer is that answer: folding it
    // keeps the tree small. Children always come after their parent, so one
    // pass from the back folds bottom-up (nodes cut off by a later network are
    // folded too, and never reached).
    std::vector<Node> nodes = nodes_;
    // What a parent should hold in place of node i: its common answer if it folds, otherwise its
    // own index. The root never folds, since the tree must start with a node.
    std::vector<std::uint32_t> folded(nodes.size());
    for (std::size_t i = nodes.size(); i-- > 0;) {
        for (auto& child : nodes[i].child) {
            if (child != kEmpty && !(child & kLeaf)) child = folded[child];
        }
        const bool same_end = nodes[i].child[0] == nodes[i].child[1] &&
                              (nodes[i].child[0] == kEmpty || (nodes[i].child[0] & kLeaf));
        folded[i] = (same_end && i != 0) ? nodes[i].child[0] : static_cast<std::uint32_t>(i);
    }

    // Number the remaining nodes in depth-first order, left half first.
    std::vector<std::uint32_t> number(nodes.size(), kEmpty);
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        number[node] = static_cast<std::uint32_t>(order.size());
        order.push_back(node);
        // The right half is pushed first so that the left one is popped first. The root gets
        // number 0, where lookups begin.
        for (int side = 1; side >= 0; --side) {
            const std::uint32_t child = nodes[node].child[side];
            if (child != kEmpty && !(child & kLeaf)) stack.push_back(child);
        }
    }
    const std::uint64_t node_count = order.size();

    std::string data;
    std::vector<std::uint64_t> offsets;
    for (const auto& record : records_) {
        offsets.push_back(data.size());
        encode(record, data);
    }
    // The largest value a tree record can hold is node count + 16 + a data offset, so keeping this
    // total under 2^24 bounds them all.
    if (node_count + 16 + data.size() >= kRecordLimit) {
        return std::unexpected("the tree and its data do not fit 24-bit records");
    }

    std::string out;
    out.reserve(node_count * 6 + 16 + data.size() + 1024);
    for (const std::uint32_t node : order) {
        for (const std::uint32_t child : nodes[node].child) {
            std::uint64_t value = node_count;  // no data
            if (child != kEmpty && (child & kLeaf)) {
                // Data pointers lie past the node count and the 16 separator bytes: with 1000
                // nodes, offset 50 is stored as 1066. Smaller values are node numbers, and the
                // node count itself means not found.
                value = node_count + 16 + offsets[child & ~kLeaf];
            } else if (child != kEmpty) {
                value = number[child];
            }
            out.push_back(static_cast<char>(value >> 16));
            out.push_back(static_cast<char>((value >> 8) & 0xFF));
            out.push_back(static_cast<char>(value & 0xFF));
        }
    }
    // These zero bytes are the 16 counted in the pointers above; the two must agree.
    out.append(16, '\0');
    out += data;

    metadata.emplace_back("binary_format_major_version", Value{Uint16{2}});
    metadata.emplace_back("binary_format_minor_version", Value{Uint16{0}});
    metadata.emplace_back("ip_version", Value{Uint16{6}});
    metadata.emplace_back("node_count", Value{Uint32{static_cast<std::uint32_t>(node_count)}});
    // Must match the three bytes written per child above.
    metadata.emplace_back("record_size", Value{Uint16{24}});
    // Sorting by key makes the output independent of the order in which the caller listed its
    // entries.
    std::stable_sort(metadata.begin(), metadata.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Readers find the metadata by searching for this marker near the end of the file, so the
    // metadata comes last.
    out += std::string_view("\xAB\xCD\xEFMaxMind.com");
    encode(Value{std::move(metadata)}, out);
    return out;
}

}  // namespace quorvel::mmdb
