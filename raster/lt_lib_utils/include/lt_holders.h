#pragma once
// Owning holders for a heap array and a heap object, so that every early
// return frees them.

#include <cstddef>

namespace Rastrel {

template <class T>
class LTUtilArrayHolder {
 public:
  explicit LTUtilArrayHolder(T* array = nullptr) : m_array(array) {}
  ~LTUtilArrayHolder() { delete[] m_array; }
  LTUtilArrayHolder(const LTUtilArrayHolder&) = delete;
  LTUtilArrayHolder& operator=(const LTUtilArrayHolder&) = delete;

  // Takes over the array, freeing the one held before.
  void attach(T* array) {
    if (array == m_array) return;
    delete[] m_array;
    m_array = array;
  }
  T* release() {
    T* array = m_array;
    m_array = nullptr;
    return array;
  }
  T* get() const { return m_array; }
  T& operator[](std::size_t index) const { return m_array[index]; }

 private:
  T* m_array;
};

template <class T>
class LTUtilObjectHolder {
 public:
  explicit LTUtilObjectHolder(T* object = nullptr) : m_object(object) {}
  ~LTUtilObjectHolder() { delete m_object; }
  LTUtilObjectHolder(const LTUtilObjectHolder&) = delete;
  LTUtilObjectHolder& operator=(const LTUtilObjectHolder&) = delete;

  void attach(T* object) {
    if (object == m_object) return;
    delete m_object;
    m_object = object;
  }
  // Gives up ownership and returns the object.
  T* release() {
    T* object = m_object;
    m_object = nullptr;
    return object;
  }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }

 private:
  T* m_object;
};

}  // namespace Rastrel
