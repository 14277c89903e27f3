// A vector of at most N elements kept in place, as C++26's
// std::inplace_vector, with its names for the little that the serial
// libraries need: they keep their lists without the heap, so that nothing in
// them can fail to allocate. Adding to a full one is refused, not fatal:
// try_push_back() says whether it took the element.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace port {

template <typename T, std::size_t N>
class InplaceVector {
public:
    InplaceVector() = default;
    InplaceVector(std::initializer_list<T> elements)
    {
        for (const T& element : elements) try_push_back(element);
    }
    explicit InplaceVector(std::span<const T> elements)
    {
        for (const T& element : elements) try_push_back(element);
    }

    bool try_push_back(const T& element)
    {
        if (size_ == N) return false;
        elements_[size_++] = element;
        return true;
    }
    // The elements from `first` to `last` go; those after them move up.
    void erase(const T* first, const T* last)
    {
        T* to = begin() + (first - begin());
        for (const T* from = last; from != end(); ++from) *to++ = *from;
        size_ = static_cast<std::size_t>(to - begin());
    }
    void clear() { size_ = 0; }

    static constexpr std::size_t capacity() { return N; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return elements_.data(); }
    const T* data() const { return elements_.data(); }
    T* begin() { return elements_.data(); }
    T* end() { return elements_.data() + size_; }
    const T* begin() const { return elements_.data(); }
    const T* end() const { return elements_.data() + size_; }
    T& operator[](std::size_t i) { return elements_[i]; }
    const T& operator[](std::size_t i) const { return elements_[i]; }
    T& front() { return elements_[0]; }
    const T& front() const { return elements_[0]; }

    operator std::span<const T>() const { return {data(), size_}; }

    friend bool operator==(const InplaceVector& a, const InplaceVector& b)
    {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

private:
    std::array<T, N> elements_{};
    std::size_t size_ = 0;
};

}  // namespace port
