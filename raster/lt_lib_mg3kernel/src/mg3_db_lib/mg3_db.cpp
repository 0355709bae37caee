/*
 * Keeps a database of typed objects read from and written to a big-endian stream. A top-level
 * entry is either a 32-byte record (packed type, header offset, length) or a proxy, and a record
 * gets a proxy only when one is asked for. A proxy's implementation reads its body from a stream,
 * holds a loaded object, or fetches it from an indirect source or delegate. Loading swaps in an
 * implementation that holds the object. Every change to the entries or their trees raises a
 * generation count, which getProxies uses to decide when to rebuild its list.
 */
#include "mg3_db.h"

#include <algorithm>
#include <limits>

#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"
#include "mg3_stream_window.h"

namespace Rastrel {

LT_STATUS streamFailure(LTIOStreamInf& stream) {
  const LT_STATUS status = stream.getLastError();
  // A failing stream that reports success still yields a failure status, never LT_STS_Success.
  return status == LT_STS_Success ? LT_STS_MG3_ReadFailed : status;
}

// Seeks to the end to learn its offset, then back to the saved position; end is set only once the
// seek to the end succeeded.
LT_STATUS streamEnd(LTIOStreamInf& stream, lt_int64& end) {
  const lt_int64 position = stream.tell();
  if (position < 0) return streamFailure(stream);
  LT_STATUS status = stream.seek(0, LTIO_SEEK_FROM_END);
  if (status != LT_STS_Success) return status;
  end = stream.tell();
  if (end < 0) return streamFailure(stream);
  return stream.seek(position, LTIO_SEEK_FROM_START);
}

namespace {

// The seam is asked before cloning, so tests can fail this allocation too. A null copy is thrown
// as OutOfMemory, which mg3Guard turns into 2012.
DBObjectType* cloneType(const DBObjectType& type) {
  DBObjectType* copy = MG3AllocSeam::nextFails() ? nullptr : type.clone();
  if (copy == nullptr) throw LTUtilException(LT_STS_OutOfMemory);
  return copy;
}

// Walks a proxy tree, counting each node it visits and collecting those whose type the predicate
// matches against the pattern. findProxies reads and clears visited after each tree.
class FindAllProxiesVisitorData : public MG3TreeNode::VisitorData {
 public:
  FindAllProxiesVisitorData(const DBObjectType& pattern, MG3List<DBObjectProxy*>& proxies, DB::Predicate predicate)
      : m_pattern(&pattern), m_proxies(&proxies), m_predicate(predicate) {}
  LT_STATUS visit(MG3TreeNode* node) override {
    ++visited;
    auto* proxy = static_cast<DBObjectProxy*>(node);
    if (m_predicate(*m_pattern, proxy->getType())) m_proxies->pushBack(proxy);
    return LT_STS_Success;
  }
  lt_uint64 visited = 0;

 private:
  const DBObjectType* m_pattern;
  MG3List<DBObjectProxy*>* m_proxies;
  DB::Predicate m_predicate;
};

bool typeEquals(const DBObjectType& pattern, const DBObjectType& type) { return pattern.equals(type); }

// A new proxy of the type whose implementation `makeImp` makes for it; null
// when memory runs out.
template <class MakeImp>
DBObjectProxy* newProxy(DB& db, const DBObjectType& type, MakeImp makeImp) {
  // When the implementation cannot be made, the fresh proxy is deleted again, so the caller sees
  // only null and nothing leaks.
  auto* proxy = mg3New<DBObjectProxy>(db, type);
  DBObjectProxyImp* imp = proxy == nullptr ? nullptr : makeImp(proxy);
  if (imp == nullptr) {
    delete proxy;
    return nullptr;
  }
  proxy->setImp(imp);
  return proxy;
}


}  // namespace

// --- DBObject -----------------------------------------------------------------

DBObject::DBObject(const DBObjectType& type) : m_type(cloneType(type)) {}
DBObject::~DBObject() { delete m_type; }

// --- Implementations ------------------------------------------------------------

DBObjectProxyImp* DBObjectProxyImpStream::clone(DBObjectProxy* proxy) const {
  return mg3New<DBObjectProxyImpStream>(proxy, m_stream, m_offset, m_length);
}

namespace {

// Makes the proxy's object and reads its body from the stream at offset
// (length -1: to the end); the stream's position is restored.
LT_STATUS readObjectAt(DBObjectProxy& proxy, LTIOStreamInf& stream, lt_int64 offset, lt_int64 length,
                       DBObject*& object) {
  // object stays null on every failure path; the made object is handed out only on success.
  object = nullptr;
  DB& db = proxy.getDB();
  DBObject* made = db.createObject(proxy.getType());
  if (made == nullptr) return LT_STS_MG3_BadState;
  DBObjectReader* reader = db.createReader(*made);
  if (reader == nullptr) {
    delete made;
    return LT_STS_MG3_BadState;
  }
  LT_STATUS status = LT_STS_Success;
  // The stream's position is saved and sought back to whenever the seek to the body succeeded,
  // whether the read worked or not.
  const lt_int64 saved = stream.tell();
  if (saved < 0) {
    status = LT_STS_MG3_StreamUnavailable;
  } else {
    status = stream.seek(offset, LTIO_SEEK_FROM_START);
    if (status == LT_STS_Success) {
      LTIOBigEndianReader in(stream);
      // Exceptions from the object's reader are turned into statuses here, since the caller
      // expects no throw.
      status = mg3Guard([&] { return reader->read(in, length); });
      if (status == LT_STS_Success && made->hasChildObjects()) {
        const lt_int64 q = stream.tell();
        // Child objects follow the object's own fields inside the body, and the bytes left for
        // them are offset plus length minus the current position. For example, offset 100, length
        // 50 and position 120 leave 30 bytes.
        status = q < 0 ? LT_STS_MG3_ReadFailed : db.readObjects(&proxy, in, offset + length - q);
      }
      const LT_STATUS back = stream.seek(saved, LTIO_SEEK_FROM_START);
      // A read error takes precedence; a failed seek back is reported only when reading succeeded.
      if (status == LT_STS_Success) status = back;
    }
  }
  delete reader;
  if (status != LT_STS_Success) {
    delete made;
    return status;
  }
  object = made;
  return LT_STS_Success;
}

// Writes the object through the database's writer for it.
LT_STATUS writeThroughWriter(DB& db, const DBObject& object, LTIOBigEndianWriter& writer) {
  DBObjectWriter* objectWriter = db.createWriter(object);
  if (objectWriter == nullptr) return LT_STS_MG3_BadState;
  const LT_STATUS status = objectWriter->write(writer);
  delete objectWriter;
  return status;
}

}  // namespace

LT_STATUS DBObjectProxyImpStream::getObject(DBObject*& object) {
  return readObjectAt(*m_proxy, *m_stream, m_offset, m_length, object);
}

LT_STATUS DBObjectProxyImpStream::write(LTIOBigEndianWriter& writer, lt_int64 /*headerPosition*/) {
  // A closed stream is opened for the copy and closed again afterwards; an open one is sought back
  // to its old position instead.
  const bool wasOpen = m_stream->isOpen();
  lt_int64 saved = 0;
  if (wasOpen) {
    saved = m_stream->tell();
    if (saved < 0) return LT_STS_MG3_StreamUnavailable;
  } else {
    const LT_STATUS opened = m_stream->open();
    if (opened != LT_STS_Success) return opened;
  }
  auto restore = [&] {
    return wasOpen ? m_stream->seek(saved, LTIO_SEEK_FROM_START) : m_stream->close();
  };
  LT_STATUS status = m_stream->seek(m_offset, LTIO_SEEK_FROM_START);
  if (status != LT_STS_Success) {
    restore();
    return status;
  }
  // A length of -1 asks copyBytes for the largest count, so the copy runs to the end of the
  // stream.
  const lt_int64 count = m_length == -1 ? std::numeric_limits<lt_int64>::max() : m_length;
  status = LTIOStreamUtils::copyBytes(*writer.getStream(), *m_stream, count);
  const LT_STATUS restored = restore();
  // A copy error takes precedence over a failure to restore the stream.
  return status != LT_STS_Success ? status : restored;
}

DBObjectProxyImpObject::DBObjectProxyImpObject(DBObjectProxy* proxy, DBObject* object)
    : DBObjectProxyImp(proxy), m_object(object) {
  LT_ASSERT(m_object);
}

DBObjectProxyImp* DBObjectProxyImpObject::clone(DBObjectProxy* proxy) const {
  // The implementation owns the cloned object, which is deleted if the implementation cannot be
  // allocated.
  DBObject* copy = m_object->clone();
  if (copy == nullptr) return nullptr;
  auto* imp = mg3New<DBObjectProxyImpObject>(proxy, copy);
  if (imp == nullptr) delete copy;
  return imp;
}

LT_STATUS DBObjectProxyImpObject::write(LTIOBigEndianWriter& writer, lt_int64 /*headerPosition*/) {
  const LT_STATUS status = writeThroughWriter(m_proxy->getDB(), *m_object, writer);
  if (status != LT_STS_Success) return status;
  // Only an object with children writes them, and each child proxy writes a full record (header,
  // body and back-patched length) in child order after the parent's own bytes.
  if (!m_object->hasChildObjects()) return LT_STS_Success;
  MG3List<MG3TreeNode*>& kids = m_proxy->getChildren();
  for (auto it = kids.begin(); it != kids.end(); ++it) {
    const LT_STATUS kid = static_cast<DBObjectProxy*>(*it)->write(writer);
    if (kid != LT_STS_Success) return kid;
  }
  return LT_STS_Success;
}

DBObjectProxyImp* DBObjectProxyImpIndirectObject::clone(DBObjectProxy* proxy) const {
  return mg3New<DBObjectProxyImpIndirectObject>(proxy, m_source);
}

LT_STATUS DBObjectProxyImpIndirectObject::getObject(DBObject*& object) {
  object = nullptr;
  return m_source->getObject(m_proxy->getType(), object);
}

LT_STATUS DBObjectProxyImpIndirectObject::write(LTIOBigEndianWriter& writer, lt_int64 /*headerPosition*/) {
  DBObject* object = nullptr;
  LT_STATUS status = m_source->getObject(m_proxy->getType(), object);
  if (status != LT_STS_Success) return status;
  if (object == nullptr) return LT_STS_MG3_BadState;
  status = writeThroughWriter(m_proxy->getDB(), *object, writer);
  // The object fetched from the source lives only for this write and is deleted afterwards,
  // whatever the status.
  delete object;
  return status;
}

DBObjectProxyImp* DBObjectProxyImpIndirectStream::clone(DBObjectProxy* proxy) const {
  return mg3New<DBObjectProxyImpIndirectStream>(proxy, m_delegate);
}

LT_STATUS DBObjectProxyImpIndirectStream::getObject(DBObject*& object) {
  object = nullptr;
  // The delegate writes the body into a memory stream, which is then read back like a stream body
  // from offset 0 to the length written.
  LTIOStreamInf* bytes = MG3AllocSeam::nextFails() ? nullptr : LTIOStreamUtils::createDynamicMemStream();
  LT_ASSERT(bytes);
  if (bytes == nullptr) return LT_STS_MG3_OutOfMemory;
  LT_STATUS status = m_delegate->writeObject(*bytes);
  const lt_int64 length = bytes->tell();
  if (status == LT_STS_Success && (length < 0 || bytes->seek(0, LTIO_SEEK_FROM_START) != LT_STS_Success))
    status = LT_STS_MG3_WriteFailed;
  if (status == LT_STS_Success) status = readObjectAt(*m_proxy, *bytes, 0, length, object);
  LTIOStreamUtils::closeAndDelete(&bytes);
  return status;
}

LT_STATUS DBObjectProxyImpIndirectStream::write(LTIOBigEndianWriter& writer, lt_int64 /*headerPosition*/) {
  return m_delegate->writeObject(*writer.getStream());
}

// --- DBObjectProxy -----------------------------------------------------------------

DBObjectProxy::DBObjectProxy(DB& db, const DBObjectType& type) : m_db(&db), m_type(cloneType(type)) {}

DBObjectProxy::~DBObjectProxy() {
  // Its parent, when it has one, unlinks it after this body: the subtree is
  // still whole here.
  if (m_entry != kNoEntry || getParentNode() != nullptr) {
    if (m_db->isInTree(*this)) m_db->takeOutOfTree(*this);
  }
  delete m_type;
  delete m_imp;
}

void DBObjectProxy::setImp(DBObjectProxyImp* imp) {
  // Replacing an implementation is asserted never to happen. The delete still frees an earlier one
  // in builds without asserts.
  LT_ASSERT(!m_imp);
  delete m_imp;
  m_imp = imp;
}

bool DBObjectProxy::equals(DBObjectProxy& other) {
  DBObject* mine = peekObject();
  DBObject* theirs = other.peekObject();
  // Proxies whose objects are not loaded compare unequal, even to themselves.
  return mine != nullptr && theirs != nullptr && mine->isSameType(*theirs);
}

LT_STATUS DBObjectProxy::getObject(DBObject*& object, bool withChildren) {
  object = nullptr;
  if (m_imp == nullptr) return LT_STS_MG3_BadState;
  // The object is read only once. The first call reads through the current implementation and
  // swaps in a DBObjectProxyImpObject holding the result, and later calls find it through
  // peekObject.
  DBObject* obj = m_imp->peekObject();
  if (obj == nullptr) {
    const LT_STATUS status = m_imp->getObject(obj);
    if (status != LT_STS_Success) return status;
    LT_ASSERT(obj);
    auto* imp = mg3New<DBObjectProxyImpObject>(this, obj);
    if (imp == nullptr) {
      delete obj;
      return LT_STS_MG3_OutOfMemory;
    }
    delete m_imp;
    m_imp = imp;
  }
  if (withChildren) {
    MG3List<MG3TreeNode*>& kids = getChildren();
    for (auto it = kids.begin(); it != kids.end(); ++it) {
      DBObject* kid = nullptr;
      const LT_STATUS status = static_cast<DBObjectProxy*>(*it)->getObject(kid, true);
      if (status != LT_STS_Success) return status;
      LT_ASSERT(kid);
      // Each child proxy is loaded recursively and its object is linked under this one only once.
      // The parent object is set not to own its children, since their proxies own them.
      if (kid->getParentNode() == nullptr) obj->addChild(kid);  // a repeated load adds nothing
      obj->setOwnsChildren(false);
    }
  }
  object = obj;
  return LT_STS_Success;
}

LT_STATUS DBObjectProxy::write(LTIOBigEndianWriter& writer) {
  // h marks the header start, b the body start and e the body end. The length field at
  // lengthPosition is written last as e - b: a body from 40 to 140 gives 100.
  lt_int64 h = 0;
  if (!writer.tell(h)) return LT_STS_MG3_WriteFailed;
  lt_int64 lengthPosition = 0;
  LT_STATUS status = m_type->writeHeader(writer, lengthPosition);
  if (status != LT_STS_Success) return status;
  lt_int64 b = 0;
  if (!writer.tell(b)) return LT_STS_MG3_WriteFailed;
  status = m_imp == nullptr ? LT_STS_MG3_BadState : m_imp->write(writer, h);
  if (status != LT_STS_Success) return status;
  lt_int64 e = 0;
  if (!writer.tell(e)) return LT_STS_MG3_WriteFailed;
  return m_type->writeLength(writer, lengthPosition, e - b);
}

// --- DB ----------------------------------------------------------------------------

static_assert(sizeof(DBRecord) == 32, "a record costs 32 bytes");

DB::~DB() {
  for (auto& entry : m_entryProxies) {
    // Clearing m_entry first means the proxy's destructor, for a top-level proxy without a parent,
    // skips takeOutOfTree and leaves the map alone while it is being walked.
    entry.second->m_entry = DBObjectProxy::kNoEntry;
    delete entry.second;
  }
}

bool DB::equals(DB& other) {
  // Databases are compared entry by entry at the same index, so the same objects in another order
  // are unequal.
  if (m_entries.size() != other.m_entries.size()) return false;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].isRemoved() != other.m_entries[i].isRemoved()) return false;
    if (m_entries[i].isRemoved()) continue;
    // A proxy whose object has not been loaded equals nothing, and a record
    // has not even a proxy.
    DBObjectProxy* mine = peekEntryProxy(i);
    DBObjectProxy* theirs = other.peekEntryProxy(i);
    if (mine == nullptr || theirs == nullptr || !mine->equals(*theirs)) return false;
  }
  return true;
}

LT_STATUS DB::readObjects(DBObjectProxy* parent, LTIOBigEndianReader& reader, lt_int64 numBytes) {
  LT_ASSERT(numBytes >= -1);
  // numBytes of -1 means up to the end of the stream; anything below -1 is refused.
  if (numBytes < -1) return LT_STS_MG3_ReadFailed;
  LTIOStreamInf& s = *reader.getStream();
  lt_int64 end = 0;
  LT_STATUS status = streamEnd(s, end);
  if (status != LT_STS_Success) return status;
  const lt_int64 start = s.tell();
  if (start < 0) return streamFailure(s);
  // The range is clipped to the stream. With start 10 and end 100, numBytes 50 gives a limit of
  // 60, while 200 or -1 gives 100.
  const lt_int64 limit = numBytes >= 0 && numBytes <= end - start ? start + numBytes : end;
  // One type object takes every header in turn (reading a header sets all
  // its fields); each record or proxy keeps what it needs of it.
  std::unique_ptr<DBObjectType> type(createObjectType());
  if (type == nullptr) return LT_STS_MG3_OutOfMemory;
  return mg3Guard([&] {
    // Headers are read through a window on the stream that starts at start; bodies are skipped by
    // seeking the window, not read.
    MG3StreamWindow window(s, start);
    LTIOBigEndianReader headers(window);
    LT_STATUS result = readHeaders(parent, reader, headers, limit, *type);
    // The stream is left where the last body ends, as reading it directly would.
    const LT_STATUS placed = s.seek(window.tell(), LTIO_SEEK_FROM_START);
    return result != LT_STS_Success ? result : placed;
  });
}

LT_STATUS DB::readHeaders(DBObjectProxy* parent, LTIOBigEndianReader& reader, LTIOBigEndianReader& headers,
                          lt_int64 limit, DBObjectType& type) {
  LTIOStreamInf& s = *headers.getStream();
  for (;;) {
    const lt_int64 p0 = s.tell();
    if (p0 < 0) return streamFailure(s);
    // Reading stops once the next header would start at or past the limit.
    if (p0 >= limit) return LT_STS_Success;
    lt_int64 length = 0;
    LT_STATUS status = type.readHeader(headers, length);
    const lt_int64 p1 = s.tell();
    if (status == LT_STS_Success && p1 < 0) status = streamFailure(s);
    // The body must lie within the range: an all-ones length runs to the
    // end of the stream; any other length is checked before the seek.
    if (status == LT_STS_Success && length != -1 && (length < 0 || p1 > limit || length > limit - p1))
      status = LT_STS_MG3_ReadFailed;
    if (status != LT_STS_Success) return status;
    // Top-level headers become compact records when addRecord accepts them. Children, and headers
    // it refuses, get a proxy whose implementation reads the body from the stream later.
    const bool recorded = parent == nullptr && addRecord(type, *reader.getStream(), p0, p1, length);
    if (!recorded && addStreamObject(parent, type, reader, p1, length) == nullptr) return LT_STS_MG3_OutOfMemory;
    // The body is skipped; an all-ones length seeks to the end and ends the loop, since nothing
    // can follow it.
    status = length == -1 ? s.seek(0, LTIO_SEEK_FROM_END) : s.seek(length, LTIO_SEEK_FROM_CURRENT);
    if (status != LT_STS_Success) return status;
    if (length == -1) return LT_STS_Success;
  }
}

bool DB::addRecord(const DBObjectType& type, LTIOStreamInf& stream, lt_int64 headerOffset, lt_int64 bodyOffset,
                   lt_int64 length) {
  // All records share one stream, so a header from another stream is refused and gets a proxy
  // instead.
  if (m_recordStream != nullptr && m_recordStream != &stream) return false;
  const lt_int64 headerLength = bodyOffset - headerOffset;
  // The header length is kept in the record's state byte, so it must be positive and at most
  // kLongestHeader; otherwise the header falls back to a proxy.
  if (headerLength <= 0 || headerLength > DBRecord::kLongestHeader) return false;
  DBRecord record;
  if (!packType(type, record)) return false;
  record.headerOffset = headerOffset;
  record.length = length;
  record.state = static_cast<lt_uint8>(headerLength);
  m_entries.push_back(record);
  m_recordStream = &stream;
  // Adding an entry raises the generation so that getProxies lists it next time.
  ++m_generation;
  return true;
}

DBObjectProxy* DB::peekEntryProxy(std::size_t index) const {
  // The kHasProxy flag is tested first, so records without a proxy never touch the map.
  if (!m_entries[index].hasProxy()) return nullptr;
  const auto found = m_entryProxies.find(index);
  return found == m_entryProxies.end() ? nullptr : found->second;
}

DBObjectProxy* DB::makeRecordProxy(const DBRecord& record, LTIOStreamInf& stream) {
  std::unique_ptr<DBObjectType> type(createObjectType());
  if (type == nullptr) return nullptr;
  // The type is rebuilt from the packed record, and the implementation reads the body from the
  // record stream at the record's offset and length.
  unpackType(record, *type);
  return newProxy(*this, *type, [&](DBObjectProxy* p) {
    return mg3New<DBObjectProxyImpStream>(p, &stream, record.bodyOffset(), record.length);
  });
}

DBObjectProxy* DB::getEntryProxy(std::size_t index) {
  if (index >= m_entries.size() || m_entries[index].isRemoved()) return nullptr;
  if (DBObjectProxy* made = peekEntryProxy(index)) return made;
  // The unique_ptr frees the proxy if emplace throws. Once the map holds it, the database owns it
  // and its destructor deletes it.
  std::unique_ptr<DBObjectProxy> proxy(makeRecordProxy(m_entries[index], *m_recordStream));
  if (proxy == nullptr) return nullptr;
  m_entryProxies.emplace(index, proxy.get());
  // The flag and the map entry are set together; peekEntryProxy relies on both.
  m_entries[index].state |= DBRecord::kHasProxy;
  proxy->m_entry = index;
  return proxy.release();
}

template <class Use>
LT_STATUS DB::withEntryProxy(std::size_t index, Use&& use) {
  // A record without a proxy gets one that lives only for the call, so the record stays a compact
  // record afterwards.
  if (DBObjectProxy* made = peekEntryProxy(index)) return use(*made);
  std::unique_ptr<DBObjectProxy> passing(makeRecordProxy(m_entries[index], *m_recordStream));
  if (passing == nullptr) return LT_STS_MG3_OutOfMemory;
  return use(*passing);
}

MG3List<DBObjectProxy*>& DB::getProxies() {
  // Made again only after entries were added or removed, so that what was
  // handed out stays valid while the database does not change.
  if (m_listedGeneration == m_generation && m_listed) return m_proxies;
  while (m_proxies.size() != 0) m_proxies.popFront();
  m_listed = false;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    DBObjectProxy* proxy = getEntryProxy(i);
    if (proxy != nullptr) m_proxies.pushBack(proxy);
    else if (!m_entries[i].isRemoved()) return m_proxies;  // out of memory: listed again next time
  }
  m_listed = true;
  m_listedGeneration = m_generation;
  return m_proxies;
}

DBObjectProxy* DB::addProxy(DBObjectProxy* parent, DBObjectProxy* proxy) {
  ++m_generation;
  // The proxy may come with a subtree of its own (one moved from elsewhere):
  // every proxy of it that lands below a top-level proxy is counted.
  const auto nodes = static_cast<lt_uint64>(proxy->getNumNodes());
  if (parent != nullptr) {
    parent->addChild(proxy);
    if (isInTree(*parent)) m_childProxies += nodes;
    return proxy;
  }
  DBRecord entry;
  entry.state = DBRecord::kHasProxy;
  m_entries.push_back(entry);
  // If the map insertion throws, the new entry is popped so entries and map stay in step.
  try {
    m_entryProxies.emplace(m_entries.size() - 1, proxy);
  } catch (...) {
    m_entries.pop_back();
    throw;
  }
  proxy->m_entry = m_entries.size() - 1;
  m_childProxies += nodes - 1;
  return proxy;
}

DBObjectProxy* DB::addObject(DBObjectProxy* parent, DBObject* object) {
  // The object is owned from here on; it is deleted when its proxy or implementation cannot be
  // made.
  auto* proxy = mg3New<DBObjectProxy>(*this, object->getType());
  auto* imp = proxy == nullptr ? nullptr : mg3New<DBObjectProxyImpObject>(proxy, object);
  if (imp == nullptr) {
    delete proxy;
    delete object;
    return nullptr;
  }
  proxy->setImp(imp);
  addProxy(parent, proxy);
  if (object->hasChildObjects()) {
    // The children move into proxies of their own below this one, recursively, so the object stops
    // owning them.
    object->setOwnsChildren(false);
    MG3List<MG3TreeNode*>& kids = object->getChildren();
    for (auto it = kids.begin(); it != kids.end(); ++it) {
      DBObjectProxy* kidProxy = addObject(proxy, static_cast<DBObject*>(*it));
      LT_ASSERT(kidProxy);
    }
  }
  return proxy;
}


DBObjectProxy* DB::addStreamObject(DBObjectProxy* parent, const DBObjectType& type, LTIOBigEndianReader& reader,
                                   lt_int64 offset, lt_int64 length) {
  DBObjectProxy* proxy = newProxy(*this, type, [&](DBObjectProxy* p) {
    return mg3New<DBObjectProxyImpStream>(p, reader.getStream(), offset, length);
  });
  return proxy == nullptr ? nullptr : addProxy(parent, proxy);
}

DBObjectProxy* DB::addIndirectObject(DBObjectProxy* parent, const DBObjectType& type,
                                     std::shared_ptr<DBIndirectObjectSource> source) {
  DBObjectProxy* proxy = newProxy(
      *this, type, [&](DBObjectProxy* p) { return mg3New<DBObjectProxyImpIndirectObject>(p, source); });
  return proxy == nullptr ? nullptr : addProxy(parent, proxy);
}

DBObjectProxy* DB::addIndirectStreamObject(DBObjectProxy* parent, const DBObjectType& type,
                                           std::shared_ptr<DBIndirectStreamDelegate> delegate) {
  DBObjectProxy* proxy = newProxy(
      *this, type, [&](DBObjectProxy* p) { return mg3New<DBObjectProxyImpIndirectStream>(p, delegate); });
  return proxy == nullptr ? nullptr : addProxy(parent, proxy);
}

LT_STATUS DB::copyProxies(DBObjectProxy* parent, DB& other) {
  return mg3Guard([&] {
    // The entries the other database holds now: a database copied into
    // itself gains each of its entries once.
    const std::size_t count = other.m_entries.size();
    for (std::size_t i = 0; i < count; ++i) {
      // The record is copied by value because pushing onto this database may reallocate the
      // other's vector when both are the same database.
      const DBRecord record = other.m_entries[i];
      if (record.isRemoved()) continue;
      // A record of a stream this database also reads from is copied as it is.
      const bool sameStream = m_recordStream == nullptr || m_recordStream == other.m_recordStream;
      // Only a top-level copy of a record that has no proxy in the other database is copied as raw
      // bytes; a proxy may hold a loaded object and is cloned instead.
      if (parent == nullptr && sameStream && other.peekEntryProxy(i) == nullptr) {
        m_entries.push_back(record);
        m_recordStream = other.m_recordStream;
        ++m_generation;
        continue;
      }
      const LT_STATUS status = other.withEntryProxy(i, [&](DBObjectProxy& original) {
        // The copy gets a new proxy with a clone of the original's implementation; the unique_ptr
        // frees the proxy if cloning fails.
        std::unique_ptr<DBObjectProxy> proxy(mg3New<DBObjectProxy>(*this, original.getType()));
        DBObjectProxyImp* imp =
            proxy == nullptr || original.getImp() == nullptr ? nullptr : original.getImp()->clone(proxy.get());
        if (imp == nullptr) return LT_STS_MG3_OutOfMemory;
        proxy->setImp(imp);
        addProxy(parent, proxy.get());
        proxy.release();
        return LT_STS_Success;
      });
      if (status != LT_STS_Success) return status;
    }
    return LT_STS_Success;
  });
}

LT_STATUS DB::findProxies(const DBObjectType& pattern, MG3List<DBObjectProxy*>& proxies, Predicate predicate) {
  if (predicate == nullptr) predicate = typeEquals;
  FindAllProxiesVisitorData visitor(pattern, proxies, predicate);
  // Entries with a proxy are counted as the walk visits them.
  countLookupVisits(static_cast<lt_uint64>(m_entries.size() - m_entryProxies.size()));
  std::unique_ptr<DBObjectType> type;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].isRemoved()) continue;
    if (DBObjectProxy* made = peekEntryProxy(i)) {
      const LT_STATUS status = made->visitTree(visitor);
      countLookupVisits(visitor.visited);
      visitor.visited = 0;
      if (status != LT_STS_Success) return status;
      continue;
    }
    // A record gets its proxy only when it matches.
    if (type == nullptr) type.reset(createObjectType());
    if (type == nullptr) return LT_STS_MG3_OutOfMemory;
    unpackType(m_entries[i], *type);
    if (!predicate(pattern, *type)) continue;
    // A matching record gets a lasting proxy so that the proxy handed back stays valid.
    DBObjectProxy* proxy = getEntryProxy(i);
    if (proxy == nullptr) return LT_STS_MG3_OutOfMemory;
    // pushBack may throw when memory runs out; the guard turns that into a status.
    const LT_STATUS status = mg3Guard([&] {
      proxies.pushBack(proxy);
      return LT_STS_Success;
    });
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS DB::findProxy(const DBObjectType& pattern, DBObjectProxy*& proxy, Predicate predicate) {
  proxy = nullptr;
  MG3List<DBObjectProxy*> found;
  const LT_STATUS status = findProxies(pattern, found, predicate);
  if (status != LT_STS_Success) return status;
  // A proxy is given only for exactly one match. None or several leave it null with success, so
  // callers must test for null.
  if (found.size() == 1) proxy = found.front();
  return LT_STS_Success;
}

LT_STATUS DB::loadObject(DBObjectProxy& proxy, DBObject*& object, bool withChildren) {
  const LT_STATUS status = proxy.getObject(object, withChildren);
  if (status == LT_STS_Success) LT_ASSERT(object);
  return status;
}

LT_STATUS DB::findObject(const DBObjectType& pattern, DBObject*& object, Predicate predicate) {
  object = nullptr;
  DBObjectProxy* proxy = nullptr;
  const LT_STATUS status = findProxy(pattern, proxy, predicate);
  // No single match returns success with object still null.
  if (status != LT_STS_Success || proxy == nullptr) return status;
  return loadObject(*proxy, object, false);
}

LT_STATUS DB::loadAllObjects() {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].isRemoved()) continue;
    // Every record gets a lasting proxy and its object loaded with children, so the database stops
    // being compact.
    DBObjectProxy* proxy = getEntryProxy(i);
    if (proxy == nullptr) return LT_STS_MG3_OutOfMemory;
    DBObject* object = nullptr;
    const LT_STATUS status = loadObject(*proxy, object, true);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

bool DB::removeProxy(DBObjectProxy* proxy) {
  // Only proxies whose root is an entry of this database are removed; others return false
  // untouched.
  if (proxy == nullptr || !isInTree(*proxy)) return false;
  takeOutOfTree(*proxy);
  return true;
}

bool DB::isEntryProxy(const DBObjectProxy& proxy) const {
  return proxy.m_db == this && proxy.m_entry != DBObjectProxy::kNoEntry && proxy.m_entry < m_entries.size() &&
         peekEntryProxy(proxy.m_entry) == &proxy;
}

bool DB::isInTree(const DBObjectProxy& proxy) const {
  const MG3TreeNode* root = &proxy;
  while (root->getParentNode() != nullptr) root = root->getParentNode();
  return isEntryProxy(*static_cast<const DBObjectProxy*>(root));
}

void DB::takeOutOfTree(DBObjectProxy& proxy) {
  ++m_generation;
  const auto nodes = static_cast<lt_uint64>(proxy.getNumNodes());
  if (proxy.getParentNode() != nullptr) {
    proxy.getParentNode()->removeChild(&proxy);
    forgetChildProxies(nodes);
    return;
  }
  // The entry is marked removed rather than erased, so the indices of other entries, which key the
  // map and the proxies' m_entry, stay valid. The proxy itself is not deleted here.
  m_entries[proxy.m_entry].state = DBRecord::kRemoved;
  m_entryProxies.erase(proxy.m_entry);
  proxy.m_entry = DBObjectProxy::kNoEntry;
  forgetChildProxies(nodes - 1);
}

void DB::forgetChildProxies(lt_uint64 count) {
  LT_ASSERT(count <= m_childProxies);
  // The subtraction is clamped so that a count too large cannot wrap m_childProxies.
  m_childProxies -= std::min(count, m_childProxies);
}

lt_int32 DB::getNumObjects() const {
  lt_int32 count = 0;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].isRemoved()) continue;
    const DBObjectProxy* proxy = peekEntryProxy(i);
    // A record counts as one object, since its children are unknown until it is loaded.
    count += proxy == nullptr ? 1 : proxy->getNumNodes();
  }
  return count;
}

LT_STATUS DB::write(LTIOBigEndianWriter& writer) {
  // The number of live entries is used as the denominator of the progress fraction.
  const auto total = static_cast<lt_uint64>(
      std::count_if(m_entries.begin(), m_entries.end(), [](const DBRecord& r) { return !r.isRemoved(); }));
  lt_uint64 count = 0;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].isRemoved()) continue;
    // A record is written through a proxy made for the write alone, so
    // writing a database keeps it as small as reading it did.
    const LT_STATUS status = withEntryProxy(i, [&](DBObjectProxy& proxy) { return proxy.write(writer); });
    if (status != LT_STS_Success) return status;
    if (m_progressDelegate != nullptr)
      m_progressDelegate->setProgressStatus(static_cast<float>(count) / static_cast<float>(total));
    if (m_interruptDelegate != nullptr) {
      // An interrupt is checked after each entry is written, so writing stops between entries with
      // the delegate's status.
      const LT_STATUS stop = m_interruptDelegate->getInterruptStatus();
      if (stop != LT_STS_Success) return stop;
    }
    ++count;
  }
  if (m_progressDelegate != nullptr) m_progressDelegate->setProgressStatus(1.0f);
  return LT_STS_Success;
}

}  // namespace Rastrel
