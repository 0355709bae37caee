/*
 * Carries one status code and its typed arguments from the code that raises them to the code that
 * reads them, through a single process-wide object guarded by g_mutex. A frame passes through
 * three slots. beginStatus creates it in pushFrame, holding the status; add calls append to it;
 * endStatus moves it to waitFrame. readStatus moves it to popFrame, later reads take arguments in
 * the order they were added, and endRead drops it. Before initialize and after terminate, writes
 * do nothing and reads report a state error.
 */
#include "lt_status_data.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "lt_assert.h"

namespace Rastrel {

// m_present keeps a null text apart from an empty one, so readString can give back null.
RecordString::RecordString(const char* text) : Record(kString), m_present(text != nullptr) {
  if (m_present) m_text = text;
}

namespace {

// One status with its arguments, taken first in, first out.
struct StatusFrame {
  std::deque<std::unique_ptr<Record>> records;
};

struct StatusDataObject {
  std::unique_ptr<StatusFrame> pushFrame;  // being built
  std::unique_ptr<StatusFrame> waitFrame;  // completed, waiting to be read
  std::unique_ptr<StatusFrame> popFrame;   // being read
};

std::mutex g_mutex;
// Null before initialize and after terminate.
std::unique_ptr<StatusDataObject> g_object;

using Lock = std::lock_guard<std::mutex>;

// Reports a frame that should not be there and discards it.
void expectNoFrame(std::unique_ptr<StatusFrame>& frame, const char* expression, int line) {
  if (frame == nullptr) return;
  // The caller's expression and line go into the assertion report and name the slot that was
  // unexpectedly full.
  ltAssert(false, expression, ltSourceFileName(__FILE__), line);
  frame.reset();
}

// Appends a record to the frame being built; the caller holds g_mutex.
template <class R, class Value>
void appendLocked(const Value& value) {
  // An add with no frame begun is reported and the value dropped.
  if (g_object->pushFrame == nullptr) {
    LT_ASSERT(g_object->pushFrame != nullptr);
    return;
  }
  throwOnExhaustedMemory([&] { g_object->pushFrame->records.push_back(std::make_unique<R>(value)); });
}

template <class R, class Value>
void appendRecord(const Value& value) {
  Lock lock(g_mutex);
  // Without an initialized object the value is dropped silently.
  if (g_object == nullptr) return;
  appendLocked<R>(value);
}

// Takes the next record of the frame being read into `take`; 3071 when it
// is of another kind. The record is consumed either way. The caller holds g_mutex.
template <class R, class Take>
LT_STATUS readLocked(Record::Kind kind, Take&& take) {
  StatusFrame* frame = g_object->popFrame.get();
  if (frame == nullptr || frame->records.empty()) {
    LT_ASSERT(frame != nullptr && !frame->records.empty());
    return LT_STS_UTIL_StatusDataState;
  }
  std::unique_ptr<Record> record = std::move(frame->records.front());
  frame->records.pop_front();
  // The record is already removed, so after a kind error the next read sees the following
  // argument.
  if (record->getKind() != kind) return LT_STS_UTIL_StatusDataWrongKind;
  // The kind check above makes this downcast match the record's real type.
  return take(static_cast<const R&>(*record));
}

template <class R, class Take>
LT_STATUS readRecord(Record::Kind kind, Take&& take) {
  Lock lock(g_mutex);
  if (g_object == nullptr) return LT_STS_UTIL_StatusDataState;
  return readLocked<R>(kind, std::forward<Take>(take));
}

}  // namespace

LT_STATUS LTUtilStatusData::initialize() {
  Lock lock(g_mutex);
  // A second initialize is refused, and the first object stays in place.
  if (g_object != nullptr) return LT_STS_UTIL_StatusDataState;
  try {
    g_object = std::make_unique<StatusDataObject>();
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  return LT_STS_Success;
}

LT_STATUS LTUtilStatusData::terminate() {
  Lock lock(g_mutex);
  if (g_object == nullptr) return LT_STS_UTIL_StatusDataState;
  // A frame still being built or read is reported at shutdown; a completed one waiting in
  // waitFrame goes with the object without a report.
  expectNoFrame(g_object->pushFrame, "m_currentPushFrame == NULL", __LINE__);
  expectNoFrame(g_object->popFrame, "m_currentPopFrame == NULL", __LINE__);
  g_object.reset();
  return LT_STS_Success;
}

bool LTUtilStatusData::isActive() {
  Lock lock(g_mutex);
  return g_object != nullptr;
}

void LTUtilStatusData::beginStatus(LT_STATUS status) {
  Lock lock(g_mutex);
  if (g_object == nullptr) return;
  // Any frame left in any slot is reported and dropped first, so only one status is held at a
  // time.
  expectNoFrame(g_object->waitFrame, "m_currentFrame == NULL", __LINE__);
  expectNoFrame(g_object->pushFrame, "m_currentPushFrame == NULL", __LINE__);
  expectNoFrame(g_object->popFrame, "m_currentPopFrame == NULL", __LINE__);
  g_object->pushFrame = throwOnExhaustedMemory([] { return std::make_unique<StatusFrame>(); });
  // The status is the first record, which readStatus expects to find.
  appendLocked<RecordStatus>(status);
}

void LTUtilStatusData::addUint32(lt_uint32 value) {
  appendRecord<RecordUint32>(value);
}

void LTUtilStatusData::addInt32(lt_int32 value) {
  appendRecord<RecordInt32>(value);
}

void LTUtilStatusData::addDouble(double value) {
  appendRecord<RecordDouble>(value);
}

void LTUtilStatusData::addString(const char* text) {
  appendRecord<RecordString>(text);
}

void LTUtilStatusData::addFileSpec(const LTFileSpec& fileSpec) {
  appendRecord<RecordFileSpec>(fileSpec);
}

void LTUtilStatusData::endStatus() {
  Lock lock(g_mutex);
  if (g_object == nullptr) return;
  expectNoFrame(g_object->waitFrame, "m_currentFrame == NULL", __LINE__);
  expectNoFrame(g_object->popFrame, "m_currentPopFrame == NULL", __LINE__);
  LT_ASSERT(g_object->pushFrame != nullptr);
  // If no frame was begun, waitFrame becomes null and a later readStatus finds nothing.
  g_object->waitFrame = std::move(g_object->pushFrame);
}

LT_STATUS LTUtilStatusData::readStatus(LT_STATUS& status) {
  Lock lock(g_mutex);
  if (g_object == nullptr) return LT_STS_UTIL_StatusDataState;
  expectNoFrame(g_object->pushFrame, "m_currentPushFrame == NULL", __LINE__);
  expectNoFrame(g_object->popFrame, "m_currentPopFrame == NULL", __LINE__);
  // Reading before endStatus, or reading the same status twice, reports a state error.
  if (g_object->waitFrame == nullptr) return LT_STS_UTIL_StatusDataState;
  // The frame moves to popFrame before its first record is taken, so endRead still closes it even
  // if reading the status fails.
  g_object->popFrame = std::move(g_object->waitFrame);
  return readLocked<RecordStatus>(Record::kStatus, [&](const RecordStatus& r) {
    status = r.getValue();
    return LT_STS_Success;
  });
}

LT_STATUS LTUtilStatusData::readUint32(lt_uint32& value) {
  return readRecord<RecordUint32>(Record::kUint32, [&](const RecordUint32& r) {
    value = r.getValue();
    return LT_STS_Success;
  });
}

LT_STATUS LTUtilStatusData::readInt32(lt_int32& value) {
  return readRecord<RecordInt32>(Record::kInt32, [&](const RecordInt32& r) {
    value = r.getValue();
    return LT_STS_Success;
  });
}

LT_STATUS LTUtilStatusData::readDouble(double& value) {
  return readRecord<RecordDouble>(Record::kDouble, [&](const RecordDouble& r) {
    value = r.getValue();
    return LT_STS_Success;
  });
}

LT_STATUS LTUtilStatusData::readString(char*& text) {
  return readRecord<RecordString>(Record::kString, [&](const RecordString& r) {
    // text is cleared first so that a null record yields null. Otherwise the copy comes from
    // strdup and is released with free.
    text = nullptr;
    if (r.getValue() == nullptr) return LT_STS_Success;
    text = ::strdup(r.getValue());
    // Running out of memory is thrown, not returned; the lock guard in readRecord still releases
    // g_mutex while the stack unwinds.
    if (text == nullptr) throw LTUtilException(LT_STS_OutOfMemory);
    return LT_STS_Success;
  });
}

LT_STATUS LTUtilStatusData::readFileSpec(LTFileSpec& fileSpec) {
  return readRecord<RecordFileSpec>(Record::kFileSpec, [&](const RecordFileSpec& r) {
    fileSpec = r.getValue();
    return LT_STS_Success;
  });
}

LT_STATUS LTUtilStatusData::endRead() {
  Lock lock(g_mutex);
  if (g_object == nullptr) return LT_STS_UTIL_StatusDataState;
  expectNoFrame(g_object->pushFrame, "m_currentPushFrame == NULL", __LINE__);
  LT_ASSERT(g_object->popFrame != nullptr);
  // Any arguments not yet read are discarded with the frame.
  g_object->popFrame.reset();
  return LT_STS_Success;
}

void LTUtilStatusData::discardStatus() {
  Lock lock(g_mutex);
  if (g_object == nullptr) return;
  expectNoFrame(g_object->pushFrame, "m_currentPushFrame == NULL", __LINE__);
  expectNoFrame(g_object->popFrame, "m_currentPopFrame == NULL", __LINE__);
  // Drops a completed status that nobody will read; a frame still being built or read is reported
  // as misuse.
  g_object->waitFrame.reset();
}

}  // namespace Rastrel
