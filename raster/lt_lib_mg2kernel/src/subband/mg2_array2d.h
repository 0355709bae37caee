#pragma once
// A two-dimensional array of planes (one per band), each width x height
// values row after row. Planes move between arrays by handing over their
// storage, never by copying values. Sizes are formed in 64 bits and an array
// of 2^30 or more values per plane fails like exhausted memory.

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "lt_status.h"
#include "lt_types.h"

namespace Rastrel {

// Storage of planes, kept for reuse on the thread that freed it. A read
// frees each strip's planes as it makes the next strip's, of the same
// sizes: handing blocks back and forth through a short list spares mapping
// and zero-filling fresh pages for every strip. Small blocks go straight to
// the heap; the list keeps at most kMaxBlocks blocks and kMaxBytes bytes.
class MG2PlaneBlocks {
 public:
  static constexpr std::size_t kMinBytes = 65536;
  static constexpr std::size_t kMaxBlocks = 64;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  static void* take(std::size_t bytes) {
    if (bytes >= kMinBytes) {
      List& list = blocks();
      for (std::size_t i = list.count; i-- > 0;) {
        if (list.entries[i].bytes != bytes) continue;
        void* p = list.entries[i].p;
        list.entries[i] = list.entries[--list.count];
        list.total -= bytes;
        return p;
      }
    }
    return ::operator new(bytes);
  }
  static void give(void* p, std::size_t bytes) noexcept {
    List& list = blocks();
    if (bytes < kMinBytes || list.count == kMaxBlocks || list.total + bytes > kMaxBytes) {
      ::operator delete(p);
      return;
    }
    list.entries[list.count++] = {p, bytes};
    list.total += bytes;
  }

 private:
  struct List {
    struct Entry {
      void* p;
      std::size_t bytes;
    };
    Entry entries[kMaxBlocks];
    std::size_t count = 0;
    std::size_t total = 0;
    ~List() {
      for (std::size_t i = 0; i < count; ++i) ::operator delete(entries[i].p);
    }
  };
  static List& blocks() {
    static thread_local List list;
    return list;
  }
};

template <class T>
struct MG2PlaneAllocator {
  using value_type = T;
  MG2PlaneAllocator() = default;
  template <class U>
  MG2PlaneAllocator(const MG2PlaneAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(MG2PlaneBlocks::take(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { MG2PlaneBlocks::give(p, n * sizeof(T)); }
  // Values made without an initial value are left as they are (a plane
  // whose every value is written next is not cleared first); with one they
  // get it.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const MG2PlaneAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const MG2PlaneAllocator<U>&) const { return false; }
};

template <class T>
class Array2D {
 public:
  using Values = std::vector<T, MG2PlaneAllocator<T>>;

  // No planes until allocate (or setPlane).
  Array2D(lt_int32 width, lt_int32 height, lt_uint32 numPlanes)
      : m_width(width < 0 ? 0 : width), m_height(height < 0 ? 0 : height), m_numPlanes(numPlanes) {}
  // A one-plane array that takes over plane `plane` of the source; 8001 for
  // an index outside the source's planes.
  Array2D(Array2D& source, lt_uint32 plane) : m_width(source.m_width), m_height(source.m_height), m_numPlanes(1) {
    if (plane >= source.m_numPlanes) throw LTUtilException(LT_STS_MG2_ArrayPlaneIndex);
    m_planes.resize(1);
    if (!source.m_planes.empty()) m_planes[0] = std::move(source.m_planes[plane]);
  }
  virtual ~Array2D() = default;
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;

  // Values per plane; throws std::bad_alloc from 2^30 on.
  static std::size_t elementCount(lt_int64 width, lt_int64 height) {
    if (width <= 0 || height <= 0) return 0;
    const lt_uint64 count = lt_uint64(width) * lt_uint64(height);
    if (count >= (lt_uint64{1} << 30)) throw std::bad_alloc();
    return static_cast<std::size_t>(count);
  }

  // Creates every plane (zeros) when there are none yet.
  void allocate() {
    if (!m_planes.empty()) return;
    const std::size_t count = elementCount(m_width, m_height);
    std::vector<Values> planes(m_numPlanes);
    for (auto& plane : planes) plane.assign(count, T());
    m_planes = std::move(planes);
  }
  // Creates every plane without clearing it when there are none yet: for
  // planes whose every value is written next.
  void allocateUnset() {
    if (!m_planes.empty()) return;
    const std::size_t count = elementCount(m_width, m_height);
    std::vector<Values> planes;
    planes.reserve(m_numPlanes);
    for (lt_uint32 p = 0; p < m_numPlanes; ++p) planes.emplace_back(count);
    m_planes = std::move(planes);
  }
  // Moves the one plane of `source` into entry `index`; 8017 unless the
  // source has one plane of this array's size and the index is in range.
  void setPlane(Array2D& source, lt_uint32 index) {
    if (source.m_numPlanes != 1 || source.m_width != m_width || source.m_height != m_height ||
        index >= m_numPlanes)
      throw LTUtilException(LT_STS_MG2_ArraySetPlane);
    if (m_planes.empty()) m_planes.resize(m_numPlanes);
    if (!source.m_planes.empty()) m_planes[index] = std::move(source.m_planes[0]);
  }
  // Takes a plane of width x height values.
  void setPlane(Values&& values, lt_uint32 index) {
    if (index >= m_numPlanes || values.size() != elementCount(m_width, m_height))
      throw LTUtilException(LT_STS_MG2_ArraySetPlane);
    if (m_planes.empty()) m_planes.resize(m_numPlanes);
    m_planes[index] = std::move(values);
  }
  void clear() {
    for (auto& plane : m_planes) std::fill(plane.begin(), plane.end(), T());
  }
  // Writes every plane into `dest` at (x, y), then frees its own planes.
  // 8018 when the destination is too small, 8019 when its plane count differs.
  void copyTo(Array2D& dest, lt_int32 x, lt_int32 y) {
    if (m_planes.empty()) return;
    if (x < 0 || y < 0 || lt_int64{x} + m_width > dest.m_width || lt_int64{y} + m_height > dest.m_height)
      throw LTUtilException(LT_STS_MG2_ArrayCopySize);
    if (dest.m_numPlanes != m_numPlanes) throw LTUtilException(LT_STS_MG2_ArrayCopyPlanes);
    dest.allocate();
    for (lt_uint32 p = 0; p < m_numPlanes; ++p) {
      const T* from = getPlane(p);
      T* to = dest.getPlane(p);
      if (from == nullptr || to == nullptr) continue;
      for (lt_int32 r = 0; r < m_height; ++r) {
        std::copy(from + std::size_t(r) * m_width, from + std::size_t(r + 1) * m_width,
                  to + (std::size_t(y) + r) * dest.m_width + x);
      }
    }
    releasePlanes();
  }
  void releasePlanes() { m_planes.clear(); }
  // Frees one plane.
  void dropPlane(lt_uint32 index) {
    if (index < m_planes.size()) Values().swap(m_planes[index]);
  }

  lt_int32 getWidth() const { return m_width; }
  lt_int32 getHeight() const { return m_height; }
  lt_int32 getRowInc() const { return m_width; }
  lt_uint32 getNumPlanes() const { return m_numPlanes; }
  bool hasPlanes() const { return !m_planes.empty(); }
  // Null when the plane does not exist.
  T* getPlane(lt_uint32 index) {
    return index < m_planes.size() && !m_planes[index].empty() ? m_planes[index].data() : nullptr;
  }
  const T* getPlane(lt_uint32 index) const {
    return index < m_planes.size() && !m_planes[index].empty() ? m_planes[index].data() : nullptr;
  }

 protected:
  // Changes the size of an array without planes.
  void resizeEmpty(lt_int32 width, lt_int32 height) {
    m_planes.clear();
    m_width = width < 0 ? 0 : width;
    m_height = height < 0 ? 0 : height;
  }

 private:
  lt_int32 m_width;
  lt_int32 m_height;
  lt_uint32 m_numPlanes;
  std::vector<Values> m_planes;
};

}  // namespace Rastrel
