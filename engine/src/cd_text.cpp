/*
 * Converts CD-TEXT between the host's CR LF lists and packs. buildBlock splits each list into
 * entries and turns them into Latin-1 bytes, each entry ending in a NUL. PackWriter cuts those
 * bytes into CRC-checked packs and ends them with three size packs. Reading goes back the other
 * way: packsOf trims a block to its declared whole packs, stringsOf joins the block-0 text of one
 * type and splits it at NULs, and listOf rebuilds a list that fits the host buffer. leadInBlock
 * spreads pack bytes six bits to an output byte.
 */
#include "engine/src/cd_text.h"

#include <algorithm>

#include "engine/src/bytes.h"
#include "platform/codepage/codepage.h"

namespace vexa::xv::cdtext {
namespace {

constexpr std::string_view kEntryEnd = "\r\n";
// The character-position field stops at 15: the twentieth character of an entry is still recorded
// as position 15.
constexpr uint8_t kMaxPosition = 15;
// Room kept for the three size packs: full() stops text this many packs before kMaxPacks, so
// addSizeInfo always fits.
constexpr size_t kSizePacks = 3;
constexpr uint8_t kSizeInfoTrack[kSizePacks] = {0, 1, 2};
constexpr std::array<uint8_t, 3> kListTypes = {kTitles, kPerformers, kThird};

// One text byte of a list with the entry it belongs to and its place in that entry.
struct TextByte {
    uint8_t value;
    uint8_t track;
    uint8_t position;
};

// The entries of a CR LF list; a list that ends with CR LF has no empty entry after it.
std::vector<std::string_view> entriesOf(std::string_view list) {
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        const size_t end = list.find(kEntryEnd);
        entries.push_back(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 2);
    }
    return entries;
}

std::vector<TextByte> textBytesOf(const std::vector<std::string_view>& entries) {
    std::vector<TextByte> bytes;
    for (size_t track = 0; track < entries.size(); ++track) {
        const std::string latin1 = latin1FromUtf8(entries[track]);
        // i runs one past the end so that each entry adds its ending NUL, tagged with the entry
        // index as its track. An empty entry still adds one NUL byte.
        for (size_t i = 0; i <= latin1.size(); ++i) {
            const uint8_t value = i < latin1.size() ? uint8_t(latin1[i]) : 0;
            bytes.push_back({value, uint8_t(track), uint8_t(std::min<size_t>(i, kMaxPosition))});
        }
    }
    return bytes;
}

class PackWriter {
  public:
    bool full() const { return packs_.size() / kPackBytes >= kMaxPacks - kSizePacks; }

    void addText(uint8_t type, std::span<const TextByte> text) {
        // A pack can span entries: its track and position come from its first byte. Once full() is
        // reached, the remaining text is dropped without any error.
        for (size_t at = 0; at < text.size() && !full(); at += kTextBytes) {
            std::array<uint8_t, kTextBytes> payload{};
            const size_t n = std::min(kTextBytes, text.size() - at);
            for (size_t i = 0; i < n; ++i) payload[i] = text[at + i].value;
            add(type, text[at].track, text[at].position, payload);
            // Pack counts per type, indexed by the low nibble of the type code, for the first size
            // pack.
            ++counts_[type & 0x0F];
        }
    }

    void addSizeInfo(uint8_t lastTrack) {
        // The sequence number the third size pack will get. Example: 10 text packs give the size
        // packs 10, 11 and 12, so 12.
        const uint8_t lastSequence = uint8_t(packs_.size() / kPackBytes + kSizePacks - 1);
        std::array<uint8_t, kTextBytes> first{0, 1, lastTrack, 0};
        // Only the first eight per-type counts fit in the first size pack.
        for (size_t i = 0; i < 8; ++i) first[4 + i] = counts_[i];
        std::array<uint8_t, kTextBytes> second{};
        second[7] = uint8_t(kSizePacks);
        second[8] = lastSequence;
        add(kSizeInfo, kSizeInfoTrack[0], 0, first);
        add(kSizeInfo, kSizeInfoTrack[1], 0, second);
        add(kSizeInfo, kSizeInfoTrack[2], 0, {});
    }

    std::vector<uint8_t> block() const {
        if (packs_.empty()) return {};
        std::vector<uint8_t> out(kHeaderBytes);
        // The length counts the pack bytes plus 2, which packsOf subtracts again.
        putBe16(out.data(), uint16_t(packs_.size() + 2));
        out.insert(out.end(), packs_.begin(), packs_.end());
        return out;
    }

  private:
    void add(uint8_t type, uint8_t track, uint8_t position,
             const std::array<uint8_t, kTextBytes>& text) {
        const uint8_t sequence = uint8_t(packs_.size() / kPackBytes);
        std::array<uint8_t, kPackBytes> pack{type, track, sequence, position};
        std::copy(text.begin(), text.end(), pack.begin() + 4);
        // The CRC covers the first 16 bytes and is stored big-endian after them.
        putBe16(pack.data() + 16, packCrc(std::span(pack).first(16)));
        packs_.insert(packs_.end(), pack.begin(), pack.end());
    }

    std::vector<uint8_t> packs_;
    std::array<uint8_t, 16> counts_{};
};

// The NUL-ended strings carried by the block-0 packs of one type, in order.
std::vector<std::string> stringsOf(std::span<const uint8_t> packs, uint8_t type) {
    std::string text;
    for (size_t at = 0; at + kPackBytes <= packs.size(); at += kPackBytes) {
        const uint8_t* pack = packs.data() + at;
        // Bits 4-6 of the position byte must be zero; packs of any other block are skipped.
        const bool blockZero = (pack[3] & 0x70) == 0;
        if (pack[0] == type && blockZero) text.append(pack + 4, pack + 4 + kTextBytes);
    }
    std::vector<std::string> strings;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        strings.push_back(text.substr(start, end - start));
    }
    // Text after the last NUL still counts as a final string, so a tail without an ending NUL is
    // kept.
    if (start < text.size()) strings.push_back(text.substr(start));
    return strings;
}

}  // namespace

// A CRC with generator 0x1021, starting at 0, shifted MSB first, and inverted at the end.
uint16_t packCrc(std::span<const uint8_t> first16) {
    uint16_t crc = 0;
    for (uint8_t byte : first16) {
        crc ^= uint16_t(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        }
    }
    return uint16_t(~crc);
}

bool packCrcHolds(std::span<const uint8_t, kPackBytes> pack) {
    return be16(pack, 16) == packCrc(pack.first(16));
}

std::vector<uint8_t> buildBlock(std::string_view titles, std::string_view performers,
                                std::string_view third) {
    const std::string_view lists[] = {titles, performers, third};
    PackWriter writer;
    size_t lastTrack = 0;
    for (size_t i = 0; i < kListTypes.size(); ++i) {
        const auto entries = entriesOf(lists[i]);
        if (entries.empty()) continue;
        lastTrack = std::max(lastTrack, entries.size() - 1);
        writer.addText(kListTypes[i], textBytesOf(entries));
    }
    // Checks for text before adding the size packs, so three empty lists give an empty block
    // rather than size packs alone.
    if (writer.block().empty()) return {};
    // The last track is the highest entry index across the lists, capped at 99. Example: 12 titles
    // and 5 performers give 11.
    writer.addSizeInfo(uint8_t(std::min<size_t>(lastTrack, 99)));
    return writer.block();
}

std::span<const uint8_t> packsOf(std::span<const uint8_t> block) {
    if (block.size() < kHeaderBytes) return {};
    // A declared length under 2 means no packs. The smaller of the declared and the present bytes
    // is used, rounded down to whole packs. Example: declared 40 gives 38 bytes before rounding.
    const size_t declared = be16(block, 0) >= 2 ? be16(block, 0) - 2u : 0u;
    const size_t bytes = std::min(declared, block.size() - kHeaderBytes);
    return block.subspan(kHeaderBytes, bytes - bytes % kPackBytes);
}

std::string listOf(std::span<const uint8_t> block, uint8_t type, int32_t trackCount) {
    const auto strings = stringsOf(packsOf(block), type);
    if (strings.empty()) return {};
    std::string list;
    std::string previous;
    // Gives trackCount+1 entries, or one when the count is negative. Missing strings become empty
    // entries.
    for (int32_t entry = 0; entry <= std::max(trackCount, 0); ++entry) {
        const std::string& raw = size_t(entry) < strings.size() ? strings[size_t(entry)] : "";
        // A lone tab repeats the previous entry's text.
        std::string text = raw == "\t" ? previous : utf8FromLatin1(raw);
        // Stops before an entry whose text and CR LF would reach kListBufferBytes, leaving room
        // for the host's NUL. The list is never cut inside an entry.
        if (list.size() + text.size() + kEntryEnd.size() >= kListBufferBytes) break;
        list += text;
        list += kEntryEnd;
        previous = std::move(text);
    }
    return list;
}

std::array<uint8_t, kLeadInBlockBytes> leadInBlock(std::span<const uint8_t> packs, size_t index) {
    std::array<uint8_t, kLeadInBlockBytes> out{};
    const size_t start = index % packs.size() * (kLeadInPackBytes % packs.size()) % packs.size();
    // Each group of three pack bytes becomes four output bytes of six bits each, read cyclically
    // from start.
    for (size_t group = 0; group < kLeadInPackBytes / 3; ++group) {
        uint8_t b[3];
        for (size_t k = 0; k < 3; ++k) b[k] = packs[(start + group * 3 + k) % packs.size()];
        out[group * 4 + 0] = uint8_t(b[0] >> 2);
        out[group * 4 + 1] = uint8_t((b[0] & 0x03) << 4 | b[1] >> 4);
        out[group * 4 + 2] = uint8_t((b[1] & 0x0F) << 2 | b[2] >> 6);
        out[group * 4 + 3] = uint8_t(b[2] & 0x3F);
    }
    return out;
}

std::string latin1FromUtf8(std::string_view utf8) {
    std::string out;
    // Code points above 0xFF have no Latin-1 byte and become '?'.
    for (char32_t c : codepage::ansiToCodePoints(utf8)) out += c <= 0xFF ? char(c) : '?';
    return out;
}

std::string utf8FromLatin1(std::string_view latin1) {
    std::string out;
    for (char c : latin1) {
        const auto b = uint8_t(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Bytes from 0x80 to 0xFF take two UTF-8 bytes. Example: 0xE9 becomes C3 A9.
            out += char(0xC0 | b >> 6);
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace vexa::xv::cdtext
