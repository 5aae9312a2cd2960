// RecordList: the DbLine records of a database in load order, each with its
// handle kept beside it, so that a lookup by handle is a binary search while
// the handles ascend (the usual case) and a walk from the head otherwise,
// with the same results either way. A record's handle must not change while
// the record is in the list; the list makes every change to the records and
// the handles together.
//
// OWNERSHIP: the records are owned; a record pointer stays valid until the
// record is erased or taken, or the list is freed.
//
// THREAD-SAFETY: none of its own (its owner's).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gattdb/db_records.h"

namespace gattdb {

class RecordList {
public:
    using const_iterator = std::vector<std::unique_ptr<DbLine>>::const_iterator;

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const std::unique_ptr<DbLine>& operator[](std::size_t index) const { return records_[index]; }
    const std::unique_ptr<DbLine>& back() const { return records_.back(); }
    const std::unique_ptr<DbLine>& front() const { return records_.front(); }
    const_iterator begin() const { return records_.begin(); }
    const_iterator end() const { return records_.end(); }

    // The handle of the record at index (index below size()).
    uint16_t HandleAt(std::size_t index) const { return handles_[index]; }
    // The handle of the last record (the list is not empty).
    uint16_t LastHandle() const { return handles_.back(); }
    // True while no record has a handle below the one before it.
    bool Ascending() const { return ascending_; }

    // Index of the first record whose handle is not below handle, walking
    // from the head; size() when none is.
    std::size_t FirstAtOrAbove(uint16_t handle) const {
        if (ascending_)
            return static_cast<std::size_t>(std::lower_bound(handles_.begin(), handles_.end(), handle) -
                                            handles_.begin());
        for (std::size_t i = 0; i < handles_.size(); ++i)
            if (handles_[i] >= handle) return i;
        return handles_.size();
    }
    // Index of the first record of exactly that handle; size() when none is.
    std::size_t Find(uint16_t handle) const {
        std::size_t i = 0;
        if (ascending_) {
            i = FirstAtOrAbove(handle);
        } else {
            while (i < handles_.size() && handles_[i] != handle) ++i;
        }
        return i < handles_.size() && handles_[i] == handle ? i : handles_.size();
    }

    void Append(std::unique_ptr<DbLine> record) {
        if (!handles_.empty() && record->i_handle < handles_.back()) ascending_ = false;
        handles_.push_back(record->i_handle);
        records_.push_back(std::move(record));
    }
    void Erase(std::size_t index) {
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
        handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Moves the records from index on out of the list, in their order.
    std::vector<std::unique_ptr<DbLine>> TakeFrom(std::size_t index) {
        std::vector<std::unique_ptr<DbLine>> taken;
        for (std::size_t i = index; i < records_.size(); ++i) taken.push_back(std::move(records_[i]));
        records_.resize(index);
        handles_.resize(index);
        return taken;
    }

private:
    std::vector<std::unique_ptr<DbLine>> records_;
    std::vector<uint16_t> handles_;  // handles_[i] == records_[i]->i_handle
    bool ascending_ = true;          // handles_ is non-decreasing (stays false once broken)
};

}  // namespace gattdb
