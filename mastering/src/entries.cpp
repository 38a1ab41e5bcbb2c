#include "mastering/src/entries.h"

namespace vexa::xvmas {
namespace {
constexpr size_t kGrowth = 1000;
}

bool EntryTable::push(const Entry& entry) {
    if (size_ == capacity_) {
        void* grown = std::realloc(data_, (capacity_ + kGrowth) * sizeof(Entry));
        if (!grown) return false;
        data_ = static_cast<Entry*>(grown);
        capacity_ += kGrowth;
    }
    data_[size_++] = entry;
    return true;
}

std::string_view RecordReader::text(const Entry& entry) {
    if (!list_.read(entry.lineOffset, entry.lineLength, buffer_)) return {};
    return std::string_view(buffer_, entry.lineLength);
}

}  // namespace vexa::xvmas
