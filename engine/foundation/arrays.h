// One-based arrays of the engine model.
//
// Every array of the model is indexed from 1 in each dimension, with the first
// index varying fastest in storage. An array is "absent" until it is created
// (allocated() is false) and "present" afterwards, even when created empty:
// several procedures treat the two states differently.
#pragma once

#include <cassert>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace limnova {

// Gives `data` n default (zero) elements, discarding the old contents. Numbers
// re-created with no more elements than their memory holds are zeroed in
// place: arrays a step re-creates each time, with the same count or one that
// varies (a count of substeps), keep their memory instead of being allocated
// again. Throws std::bad_alloc when memory runs out; the old contents are
// then kept.
template <class T>
void renew_elements(std::vector<T>& data, std::size_t n) {
    if constexpr (std::is_arithmetic_v<T>) {
        if (n <= data.capacity()) {
            data.assign(n, T{});
            return;
        }
    }
    std::vector<T> fresh(n);
    data.swap(fresh);
}

template <class T>
class Array1 {
public:
    bool allocated() const { return allocated_; }
    int size() const { return static_cast<int>(data_.size()); }
    bool empty() const { return data_.empty(); }

    T& operator()(int i) { assert(i >= 1 && i <= size()); return data_[static_cast<std::size_t>(i - 1)]; }
    const T& operator()(int i) const { assert(i >= 1 && i <= size()); return data_[static_cast<std::size_t>(i - 1)]; }

    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    typename std::vector<T>::iterator begin() { return data_.begin(); }
    typename std::vector<T>::iterator end() { return data_.end(); }
    typename std::vector<T>::const_iterator begin() const { return data_.begin(); }
    typename std::vector<T>::const_iterator end() const { return data_.end(); }

    // Creates the array with n default (zero) elements, discarding any old contents.
    // Throws std::bad_alloc when memory runs out; the old contents are then kept.
    void create(std::size_t n) {
        renew_elements(data_, n);
        allocated_ = true;
    }
    void release() {
        std::vector<T>().swap(data_);
        allocated_ = false;
    }
    // Makes room for n elements, so that creating the array again with up to
    // n numbers allocates nothing; the contents stay.
    void reserve(std::size_t n) { data_.reserve(n); }

private:
    std::vector<T> data_;
    bool allocated_ = false;
};

template <class T>
class Array2 {
public:
    bool allocated() const { return allocated_; }
    int extent1() const { return n1_; }
    int extent2() const { return n2_; }
    std::size_t count() const { return data_.size(); }

    T& operator()(int i, int j) { return data_[index(i, j)]; }
    const T& operator()(int i, int j) const { return data_[index(i, j)]; }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }

    void create(int n1, int n2) {
        renew_elements(data_, static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2));
        n1_ = n1;
        n2_ = n2;
        allocated_ = true;
    }
    void release() {
        std::vector<T>().swap(data_);
        n1_ = n2_ = 0;
        allocated_ = false;
    }

private:
    std::size_t index(int i, int j) const {
        assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_);
        return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n1_);
    }
    std::vector<T> data_;
    int n1_ = 0, n2_ = 0;
    bool allocated_ = false;
};

template <class T>
class Array3 {
public:
    bool allocated() const { return allocated_; }
    int extent1() const { return n1_; }
    int extent2() const { return n2_; }
    int extent3() const { return n3_; }
    std::size_t count() const { return data_.size(); }

    T& operator()(int i, int j, int k) { return data_[index(i, j, k)]; }
    const T& operator()(int i, int j, int k) const { return data_[index(i, j, k)]; }
    T* data() { return data_.data(); }

    void create(int n1, int n2, int n3) {
        renew_elements(data_, static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2) * static_cast<std::size_t>(n3));
        n1_ = n1;
        n2_ = n2;
        n3_ = n3;
        allocated_ = true;
    }
    void release() {
        std::vector<T>().swap(data_);
        n1_ = n2_ = n3_ = 0;
        allocated_ = false;
    }

private:
    std::size_t index(int i, int j, int k) const {
        assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_ && k >= 1 && k <= n3_);
        return static_cast<std::size_t>(i - 1) +
               static_cast<std::size_t>(n1_) * (static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(n2_) * static_cast<std::size_t>(k - 1));
    }
    std::vector<T> data_;
    int n1_ = 0, n2_ = 0, n3_ = 0;
    bool allocated_ = false;
};

// A one-based array holding a copy of the values.
template <class T>
Array1<T> array1_of(const std::vector<T>& values) {
    Array1<T> a;
    a.create(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) a(static_cast<int>(i + 1)) = values[i];
    return a;
}

// A flag of the model: 32 bits, 0 false and 1 true, as the model stores it.
using flag_t = std::int32_t;

}  // namespace limnova
