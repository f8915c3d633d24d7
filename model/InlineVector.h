/*
 * Keeps a contiguous array in one of two places, the buffer inside the object or a single heap
 * block, with data_ pointing at the one in use. The slots from 0 to size_ hold live elements and
 * the rest is raw memory, so elements are built in place and destroyed by hand. Growth goes
 * through reserve, which moves the elements to a larger block. Removing elements keeps that block;
 * a vector can return to its inner buffer only when it is moved from or move-assigned.
 */
#pragma once
// A vector whose first N elements live inside the object itself. The animations' keys and the keys'
// values use it: nearly every animation of a real file holds one key with one value, and so needs no
// heap block at all; a node is then a handful of blocks instead of dozens.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace sparkloom {

// Moving or swapping a vector that is still inline invalidates iterators, pointers and references
// to its elements, unlike with std::vector, because the elements themselves move.
template <class T, std::size_t N> class TInlineVector {
    static_assert(N > 0, "an inline vector keeps at least one element inside");

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    TInlineVector() noexcept : data_(Inline()) {}
    // Delegating to the default constructor first makes the object complete, so if copying an
    // element throws, the destructor still runs and frees what was built.
    TInlineVector(std::initializer_list<T> items) : TInlineVector() { Append(items.begin(), items.end()); }
    template <std::input_iterator It> TInlineVector(It first, It last) : TInlineVector() { Append(first, last); }
    explicit TInlineVector(size_type n) : TInlineVector() { resize(n); }
    TInlineVector(const TInlineVector& other) : TInlineVector() { Append(other.begin(), other.end()); }
    TInlineVector(TInlineVector&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : TInlineVector() {
        Take(other);
    }
    // Release frees memory without destroying elements, so clear has to come first.
    ~TInlineVector() {
        clear();
        Release();
    }

    TInlineVector& operator=(const TInlineVector& other) {
        // On self-assignment clear would destroy the very elements to be copied. An existing heap
        // block is kept and reused when it is large enough.
        if (this != &other) {
            clear();
            Append(other.begin(), other.end());
        }
        return *this;
    }
    TInlineVector& operator=(TInlineVector&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (this != &other) {
            // Take expects an empty inline vector: without clear and Release the old elements and
            // their block would leak.
            clear();
            Release();
            Take(other);
        }
        return *this;
    }
    template <class A> TInlineVector& operator=(const std::vector<T, A>& items) {
        assign(items.begin(), items.end());
        return *this;
    }
    TInlineVector& operator=(std::initializer_list<T> items) {
        assign(items.begin(), items.end());
        return *this;
    }

    bool operator==(const TInlineVector& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }
    template <class A> bool operator==(const std::vector<T, A>& o) const {
        return std::equal(begin(), end(), o.begin(), o.end());
    }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Never below N, even for an empty vector.
    size_type capacity() const noexcept { return capacity_; }
    /// Bytes this vector holds on the heap (none while its elements fit inside it).
    size_type HeapBytes() const noexcept { return data_ == Inline() ? 0 : capacity_ * sizeof(T); }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](size_type i) noexcept { return data_[i]; }
    const T& operator[](size_type i) const noexcept { return data_[i]; }
    T& at(size_type i) {
        if (i >= size_) throw std::out_of_range("inline vector index out of range");
        return data_[i];
    }
    const T& at(size_type i) const {
        if (i >= size_) throw std::out_of_range("inline vector index out of range");
        return data_[i];
    }
    // front, back and operator[] check nothing: the vector must not be empty and the index must be
    // below size_, else use at.
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    // Allocates exactly n slots, without rounding up, and never shrinks. A growing call
    // invalidates every iterator and reference into the vector.
    void reserve(size_type n) {
        if (n <= capacity_) return;
        T* grown = std::allocator<T>().allocate(n);
        std::uninitialized_move(begin(), end(), grown);
        std::destroy(begin(), end());
        // Release needs the old data_ and capacity_ to free the old block, so the new ones are set
        // only afterwards.
        Release();
        data_ = grown;
        capacity_ = static_cast<std::uint32_t>(n);
    }

    void clear() noexcept {
        std::destroy(begin(), end());
        size_ = 0;
    }

    template <class... Args> T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            // The arguments may refer into this vector: make the element before growing.
            T item(std::forward<Args>(args)...);
            Grow(size_ + 1);
            return *new (data_ + size_++) T(std::move(item));
        }
        return *new (data_ + size_++) T(std::forward<Args>(args)...);
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    // The vector must not be empty, as size_ is unsigned and would wrap round.
    void pop_back() noexcept { std::destroy_at(data_ + --size_); }

    // The position is passed on as an offset because growing would leave the iterator pointing
    // into the old storage. The copy is made first, so item may be an element of this vector.
    iterator insert(const_iterator at, const T& item) { return Emplace(at - begin(), T(item)); }
    iterator insert(const_iterator at, T&& item) { return Emplace(at - begin(), std::move(item)); }

    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const difference_type from = first - begin(), count = last - first;
        if (count > 0) {
            // Erasing two elements at index 1 of [a, b, c, d, e] moves d and e to slots 1 and 2,
            // then destroys the last two slots, leaving [a, d, e]. An empty range changes nothing.
            std::move(begin() + from + count, end(), begin() + from);
            std::destroy(end() - count, end());
            size_ -= static_cast<std::uint32_t>(count);
        }
        return begin() + from;
    }

    void resize(size_type n) {
        if (n < size_) return Shrink(n);
        reserve(n);
        // New elements are value-initialized, so plain numbers start at zero.
        std::uninitialized_value_construct(end(), data_ + n);
        size_ = static_cast<std::uint32_t>(n);
    }
    void resize(size_type n, const T& item) {
        if (n < size_) return Shrink(n);
        // item may be an element of this vector, which reserve would move away, so it is copied
        // before.
        const T copy(item);
        reserve(n);
        std::uninitialized_fill(end(), data_ + n, copy);
        size_ = static_cast<std::uint32_t>(n);
    }

    void assign(size_type n, const T& item) {
        // Copied first because clear would destroy item if it lies in this vector.
        const T copy(item);
        clear();
        resize(n, copy);
    }
    // The iterator constraint sends assign(3, 7) on a vector of int to the count overload above.
    // The range must not lie in this vector, since clear runs before it is read.
    template <std::input_iterator It> void assign(It first, It last) {
        clear();
        Append(first, last);
    }
    void assign(std::initializer_list<T> items) { assign(items.begin(), items.end()); }

    void swap(TInlineVector& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        // Works through three moves: each Take leaves its source empty, ready to receive the next
        // contents.
        TInlineVector held(std::move(other));
        other = std::move(*this);
        *this = std::move(held);
    }

private:
    T* Inline() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* Inline() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

    // Frees the heap block, if any, of a vector whose elements are destroyed, and makes it inline.
    void Release() noexcept {
        if (data_ != Inline()) std::allocator<T>().deallocate(data_, capacity_);
        data_ = Inline();
        capacity_ = N;
    }
    // Takes other's elements into this empty inline vector and leaves other empty.
    void Take(TInlineVector& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        // A heap block changes hands by pointer, so its elements stay where they are. Inline
        // elements cannot be handed over and are moved one by one below.
        if (other.data_ != other.Inline()) {
            data_ = std::exchange(other.data_, other.Inline());
            capacity_ = std::exchange(other.capacity_, static_cast<std::uint32_t>(N));
            size_ = std::exchange(other.size_, 0);
            return;
        }
        std::uninitialized_move(other.begin(), other.end(), data_);
        size_ = other.size_;
        other.clear();
    }
    // Doubling keeps repeated appends cheap: with N = 1 the capacity goes 1, 2, 4, 8. The product
    // is computed as size_type so that it does not wrap at 32 bits.
    void Grow(size_type atLeast) { reserve(std::max<size_type>(atLeast, 2 * size_type{capacity_})); }
    void Shrink(size_type n) noexcept {
        std::destroy(data_ + n, end());
        size_ = static_cast<std::uint32_t>(n);
    }
    template <class It> void Append(It first, It last) {
        // A range that can be walked twice is measured and gets its room in one step; a
        // single-pass one cannot be measured and grows by doubling instead.
        if constexpr (std::forward_iterator<It>) reserve(size_ + static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    iterator Emplace(difference_type at, T&& item) {
        if (size_ == capacity_) Grow(size_ + 1);
        if (at == static_cast<difference_type>(size_)) {
            new (end()) T(std::move(item));
        } else {
            // The slot at end() is raw memory, so the last element is move-constructed there and
            // only the others are move-assigned. Inserting x at 1 in [a, b, c] builds c in slot 3,
            // shifts b to slot 2 and assigns x to slot 1. size_ goes up last, so end() means the
            // old end throughout.
            new (end()) T(std::move(back()));
            std::move_backward(begin() + at, end() - 1, end());
            data_[at] = std::move(item);
        }
        ++size_;
        return begin() + at;
    }

    // Points into this same object while inline, so the object must not be copied bytewise: the
    // copy would point at the source's buffer.
    T* data_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
    // Raw bytes rather than an array of T, so that no element is constructed before it is added
    // and T needs no default constructor.
    alignas(T) std::byte inline_[N * sizeof(T)];
};

} // namespace sparkloom
