/*
 * Grows the entry table and reads the entries' list records through a buffered window. A reader
 * keeps one window of the list file and serves each record from it when the record lies wholly
 * inside. Otherwise it refills the window starting at that record's offset.
 */
#include "mastering/src/entries.h"

namespace vexa::xvmas {
namespace {
constexpr size_t kGrowth = 1000;
constexpr size_t kWindow = 16 * 1024;
}  // namespace

// realloc keeps the old block when it fails, so a false return leaves the table and its entries
// unchanged.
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

RecordReader::RecordReader(const ListFile& list, Access access)
    : list_(list),
      capacity_(access == kInOrder ? kWindow : kMaxRecordLength),
      window_(new char[capacity_]) {}

std::string_view RecordReader::text(const Entry& entry) {
    bool inWindow = entry.lineOffset >= windowStart_ &&
                    entry.lineOffset + entry.lineLength <= windowStart_ + windowLength_;
    if (!inWindow) {
        windowStart_ = entry.lineOffset;
        windowLength_ = list_.read(entry.lineOffset, capacity_, window_.get());
        // A short read, such as one that stops before the record's end, empties the window so the
        // next call reads again.
        if (windowLength_ < entry.lineLength) {
            windowLength_ = 0;
            return {};
        }
    }
    return std::string_view(window_.get() + (entry.lineOffset - windowStart_), entry.lineLength);
}

}  // namespace vexa::xvmas
