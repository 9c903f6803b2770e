#pragma once
// A small writer of the MaxMind DB format (binary format 2.0): an IPv6 search
// tree with 24-bit records, a data section and a metadata map. It writes only
// the value types a country database needs, and the same networks, records and
// metadata always give the same bytes.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::mmdb {

using Address = unsigned __int128;  // an IPv6 address; IPv4 lives under ::/96

struct Value;
// Map entries are written in the order given; callers give them sorted.
using Map = std::vector<std::pair<std::string, Value>>;
using Array = std::vector<Value>;
struct Uint16 { std::uint16_t value; };
struct Uint32 { std::uint32_t value; };
struct Uint64 { std::uint64_t value; };

struct Value {
    std::variant<std::string, Uint16, Uint32, Uint64, Map, Array> data;
};

// Appends the data-section encoding of `value` to `out`.
void encode(const Value& value, std::string& out);

class Writer {
public:
    Writer();

    // Adds one record to the data section; the result names it in insert().
    std::uint32_t add_record(Value value);

    // Maps every address from `first` to `last` (both included) to `record`.
    // A range takes the addresses it shares with ranges inserted before it:
    // country data lists a wide range first and the ranges carved out of it
    // after it.
    std::expected<void, std::string> insert(Address first, Address last, std::uint32_t record);

    // Takes every address of the network (`prefix` leading bits of `network`)
    // out of the database, whatever was inserted there.
    void remove(Address network, int prefix);

    // The whole file. `metadata` is completed with node_count, record_size,
    // ip_version and the binary format version. Fails when the tree and data
    // do not fit 24-bit records.
    std::expected<std::string, std::string> write(Map metadata) const;

private:
    struct Node {
        std::uint32_t child[2];
    };
    void set_network(Address network, int prefix, std::uint32_t slot);

    std::vector<Node> nodes_;
    std::vector<Value> records_;
};

}  // namespace quorvel::mmdb
