// A first-in first-out queue over one growing array, for the multiplexer's
// per-packet bookkeeping: once it has held its most, pushing and popping
// allocate nothing (a std::deque allocates a new node every few elements).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace ts {

template <typename T> class RingQueue {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& front() { return slots_[head_]; }
    const T& front() const { return slots_[head_]; }
    T& back() { return slots_[at(size_ - 1)]; }
    const T& back() const { return slots_[at(size_ - 1)]; }
    // The element `i` places after the front.
    T& operator[](std::size_t i) { return slots_[at(i)]; }
    const T& operator[](std::size_t i) const { return slots_[at(i)]; }

    void push_back(T value) {
        if (size_ == capacity())
            grow();
        slots_[at(size_)] = std::move(value);
        ++size_;
    }
    // The front element is reset, so what it owned is freed now.
    void pop_front() {
        if constexpr (!std::is_trivially_destructible_v<T>)
            slots_[head_] = T();
        head_ = at(1);
        --size_;
    }
    // Keeps the first `count` elements.
    void truncate(std::size_t count) {
        while (size_ > count) {
            if constexpr (!std::is_trivially_destructible_v<T>)
                slots_[at(size_ - 1)] = T();
            --size_;
        }
    }

private:
    // The capacity is a power of two, so a place is found with a mask.
    std::size_t capacity() const { return mask_ + 1; }
    std::size_t at(std::size_t i) const { return (head_ + i) & mask_; }
    void grow() {
        const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
        std::vector<T> bigger(capacity);
        for (std::size_t i = 0; i < size_; ++i)
            bigger[i] = std::move(slots_[at(i)]);
        slots_ = std::move(bigger);
        head_ = 0;
        mask_ = capacity - 1;
    }

    std::vector<T> slots_;
    std::size_t mask_ = static_cast<std::size_t>(-1); // capacity() 0 while empty
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

} // namespace ts
