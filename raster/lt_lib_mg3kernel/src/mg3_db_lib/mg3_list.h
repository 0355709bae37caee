#pragma once
// MG3List: the one list type of the container code, a thin wrapper around a
// doubly linked list it keeps on the heap. It holds copies of its elements;
// when they are pointers it never deletes what they point to.

#include <list>
#include <new>

#include "lt_assert.h"
#include "lt_status.h"
#include "lt_types.h"
#include "mg3_alloc.h"

namespace Rastrel {

template <class T>
class MG3ListConstIterator;

template <class T>
class MG3ListIterator {
 public:
  using Position = typename std::list<T>::iterator;
  explicit MG3ListIterator(Position position) : m_position(position) {}
  MG3ListIterator(const MG3ListIterator&) = default;
  MG3ListIterator& operator=(const MG3ListIterator&) = default;
  virtual ~MG3ListIterator() = default;

  bool operator!=(const MG3ListIterator& other) const { return m_position != other.m_position; }
  T& operator*() const { return *m_position; }
  MG3ListIterator& operator++() {
    ++m_position;
    return *this;
  }
  Position position() const { return m_position; }

 private:
  Position m_position;
};

template <class T>
class MG3ListConstIterator {
 public:
  using Position = typename std::list<T>::const_iterator;
  explicit MG3ListConstIterator(Position position) : m_position(position) {}
  MG3ListConstIterator(const MG3ListIterator<T>& other) : m_position(other.position()) {}
  MG3ListConstIterator(const MG3ListConstIterator&) = default;
  MG3ListConstIterator& operator=(const MG3ListConstIterator&) = default;
  virtual ~MG3ListConstIterator() = default;

  bool operator!=(const MG3ListConstIterator& other) const { return m_position != other.m_position; }
  const T& operator*() const { return *m_position; }
  MG3ListConstIterator& operator++() {
    ++m_position;
    return *this;
  }

 private:
  Position m_position;
};

template <class T>
class MG3List {
 public:
  // Throws LTUtilException(8) when the list cannot be allocated.
  MG3List() : m_list(mg3New<std::list<T>>()) {
    if (m_list == nullptr) throw LTUtilException(LT_STS_OutOfMemory);
  }
  MG3List(const MG3List&) = delete;
  MG3List& operator=(const MG3List&) = delete;
  virtual ~MG3List() { delete m_list; }

  MG3ListIterator<T> begin() { return MG3ListIterator<T>(m_list->begin()); }
  MG3ListIterator<T> end() { return MG3ListIterator<T>(m_list->end()); }
  MG3ListConstIterator<T> begin() const { return MG3ListConstIterator<T>(m_list->cbegin()); }
  MG3ListConstIterator<T> end() const { return MG3ListConstIterator<T>(m_list->cend()); }

  lt_uint32 size() const { return static_cast<lt_uint32>(m_list->size()); }
  T& front() {
    LT_ASSERT(!m_list->empty());
    return m_list->front();
  }
  void popFront() {
    LT_ASSERT(!m_list->empty());
    if (!m_list->empty()) m_list->pop_front();
  }
  // Throws std::bad_alloc when the element cannot be stored.
  void pushBack(const T& value) { m_list->push_back(value); }
  MG3ListIterator<T> erase(MG3ListIterator<T> position) {
    return MG3ListIterator<T>(m_list->erase(position.position()));
  }

 private:
  std::list<T>* m_list;
};

}  // namespace Rastrel
