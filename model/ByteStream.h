#pragma once
// Little-endian binary reading and writing with bounds checks. Every block reader goes
// through ByteReader; a short read throws StreamError, which the readers catch per record.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sparkloom {

/// Thrown when a read would pass the end of the bytes; carries the offset where it happened.
class StreamError : public std::runtime_error {
public:
    StreamError(const std::string& what, std::size_t position)
        : std::runtime_error(what), position_(position) {}
    std::size_t Position() const { return position_; }

private:
    std::size_t position_;
};

/// Reads little-endian values from bytes it does not own. Never reads outside them.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Position() const { return pos_; }
    std::size_t Size() const { return bytes_.size(); }
    std::size_t Remaining() const { return bytes_.size() - pos_; }
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    void Seek(std::size_t pos) {
        if (pos > bytes_.size()) throw StreamError("seek past the end of the data", pos);
        pos_ = pos;
    }

    std::uint8_t U8() { return Take(1)[0]; }
    std::uint16_t U16() {
        const std::uint8_t* p = Take(2);
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t U32() {
        const std::uint8_t* p = Take(4);
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32() {
        std::uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    /// The next n bytes as a view; throws when fewer remain.
    std::span<const std::uint8_t> Bytes(std::size_t n) { return {Take(n), n}; }
    void Skip(std::size_t n) { Take(n); }

private:
    const std::uint8_t* Take(std::size_t n) {
        if (n > bytes_.size() - pos_)
            throw StreamError("unexpected end of data: " + std::to_string(n) + " bytes wanted, " +
                                  std::to_string(bytes_.size() - pos_) + " left",
                              pos_);
        const std::uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

/// Appends little-endian values to a growing byte vector. Values go in as whole blocks, and the
/// vector at least doubles whenever it grows.
class ByteWriter {
public:
    void U8(std::uint8_t v) { Append(&v, 1); }
    void U16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        Append(b, 2);
    }
    void U32(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        Append(b, 4);
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Bytes(std::span<const std::uint8_t> b) {
        if (!b.empty()) Append(b.data(), b.size());
    }
    void Zeros(std::size_t n) {
        if (n == 0) return; // an empty buffer has no storage to write into
        Grow(n);
        std::memset(bytes_.data() + size_, 0, n);
        size_ += n;
    }
    /// Makes room for n more bytes at once, so that writing them neither grows nor copies the vector.
    void Reserve(std::size_t n) {
        if (bytes_.size() - size_ < n) bytes_.resize(size_ + n);
    }
    /// Overwrites four bytes already written (used to patch offsets).
    void PatchU32(std::size_t at, std::uint32_t v) {
        if (at > size_ || size_ - at < 4) throw std::out_of_range("patch past the bytes written");
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::size_t Size() const { return size_; }
    const std::vector<std::uint8_t>& Data() const {
        bytes_.resize(size_); // the room ahead is dropped, not the bytes
        return bytes_;
    }
    std::vector<std::uint8_t> Take() {
        bytes_.resize(size_);
        size_ = 0;
        return std::move(bytes_);
    }

private:
    // The vector is kept longer than what was written (size_), so that a value is one copy.
    void Grow(std::size_t n) {
        if (bytes_.size() - size_ < n) bytes_.resize(std::max({size_ + n, 2 * bytes_.size(), std::size_t{256}}));
    }
    void Append(const std::uint8_t* b, std::size_t n) {
        Grow(n);
        std::memcpy(bytes_.data() + size_, b, n);
        size_ += n;
    }

    mutable std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
};

} // namespace sparkloom
