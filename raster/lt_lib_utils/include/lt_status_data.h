#pragma once
// Status data: a process-wide place where the code that detects a failure
// leaves the typed arguments of its status (a file, a number, a text) for a
// caller that wants to compose a message.
//
// Compose: beginStatus, the add operations in message order, endStatus.
// Read: readStatus, the matching read operations in the same order, endRead.
// Nothing happens (and reading gives 3070) until initialize has been called.
// The object is guarded by a mutex; a frame-order violation is reported
// through ltAssert and the offending frame is discarded.

#include <memory>
#include <string>

#include "lt_file_spec.h"
#include "lt_status.h"

namespace Rastrel {

class Record {
 public:
  enum Kind : lt_int32 { kStatus = 2, kUint32 = 3, kInt32 = 4, kDouble = 5, kString = 6, kFileSpec = 7 };
  virtual ~Record() = default;
  lt_int32 getKind() const { return m_kind; }

 protected:
  explicit Record(lt_int32 kind) : m_kind(kind) {}

 private:
  lt_int32 m_kind;
};

template <Record::Kind K, class T>
class ValueRecord : public Record {
 public:
  explicit ValueRecord(const T& value) : Record(K), m_value(value) {}
  const T& getValue() const { return m_value; }

 private:
  T m_value;
};

using RecordStatus = ValueRecord<Record::kStatus, LT_STATUS>;
using RecordUint32 = ValueRecord<Record::kUint32, lt_uint32>;
using RecordInt32 = ValueRecord<Record::kInt32, lt_int32>;
using RecordDouble = ValueRecord<Record::kDouble, double>;
using RecordFileSpec = ValueRecord<Record::kFileSpec, LTFileSpec>;

// An owned copy of a text, which may be absent.
class RecordString : public Record {
 public:
  explicit RecordString(const char* text);
  const char* getValue() const { return m_present ? m_text.c_str() : nullptr; }

 private:
  bool m_present;
  std::string m_text;
};

class LTUtilStatusData {
 public:
  // 3070 when the object exists already; 8 when memory runs out.
  static LT_STATUS initialize();
  // 3070 when there is no object; destroys it with any frames.
  static LT_STATUS terminate();
  static bool isActive();

  static void beginStatus(LT_STATUS status);
  static void addUint32(lt_uint32 value);
  static void addInt32(lt_int32 value);
  static void addDouble(double value);
  static void addString(const char* text);
  static void addFileSpec(const LTFileSpec& fileSpec);
  static void endStatus();

  static LT_STATUS readStatus(LT_STATUS& status);
  static LT_STATUS readUint32(lt_uint32& value);
  static LT_STATUS readInt32(lt_int32& value);
  static LT_STATUS readDouble(double& value);
  // A new text on the C heap (free it with std::free), null for an absent text.
  static LT_STATUS readString(char*& text);
  static LT_STATUS readFileSpec(LTFileSpec& fileSpec);
  static LT_STATUS endRead();
  static void discardStatus();
};

}  // namespace Rastrel
