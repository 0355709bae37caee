#include "mg3_db.h"

#include <algorithm>
#include <array>
#include <limits>

#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"

namespace Rastrel {

LT_STATUS streamFailure(LTIOStreamInf& stream) {
  const LT_STATUS status = stream.getLastError();
  return status == LT_STS_Success ? LT_STS_MG3_ReadFailed : status;
}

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

DBObjectType* cloneType(const DBObjectType& type) {
  DBObjectType* copy = MG3AllocSeam::nextFails() ? nullptr : type.clone();
  if (copy == nullptr) throw LTUtilException(LT_STS_OutOfMemory);
  return copy;
}

class FindAllProxiesVisitorData : public MG3TreeNode::VisitorData {
 public:
  FindAllProxiesVisitorData(const DBObjectType& pattern, MG3List<DBObjectProxy*>& proxies, DB::Predicate predicate)
      : m_pattern(&pattern), m_proxies(&proxies), m_predicate(predicate) {}
  LT_STATUS visit(MG3TreeNode* node) override {
    auto* proxy = static_cast<DBObjectProxy*>(node);
    if (m_predicate(*m_pattern, proxy->getType())) m_proxies->pushBack(proxy);
    return LT_STS_Success;
  }

 private:
  const DBObjectType* m_pattern;
  MG3List<DBObjectProxy*>* m_proxies;
  DB::Predicate m_predicate;
};

bool typeEquals(const DBObjectType& pattern, const DBObjectType& type) { return pattern.equals(type); }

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
  const lt_int64 saved = stream.tell();
  if (saved < 0) {
    status = LT_STS_MG3_StreamUnavailable;
  } else {
    status = stream.seek(offset, LTIO_SEEK_FROM_START);
    if (status == LT_STS_Success) {
      LTIOBigEndianReader in(stream);
      status = mg3Guard([&] { return reader->read(in, length); });
      if (status == LT_STS_Success && made->hasChildObjects()) {
        const lt_int64 q = stream.tell();
        status = q < 0 ? LT_STS_MG3_ReadFailed : db.readObjects(&proxy, in, offset + length - q);
      }
      const LT_STATUS back = stream.seek(saved, LTIO_SEEK_FROM_START);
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
  const lt_int64 count = m_length == -1 ? std::numeric_limits<lt_int64>::max() : m_length;
  status = LTIOStreamUtils::copyBytes(*writer.getStream(), *m_stream, count);
  const LT_STATUS restored = restore();
  return status != LT_STS_Success ? status : restored;
}

DBObjectProxyImpObject::DBObjectProxyImpObject(DBObjectProxy* proxy, DBObject* object)
    : DBObjectProxyImp(proxy), m_object(object) {
  LT_ASSERT(m_object);
}

DBObjectProxyImp* DBObjectProxyImpObject::clone(DBObjectProxy* proxy) const {
  DBObject* copy = m_object->clone();
  if (copy == nullptr) return nullptr;
  auto* imp = mg3New<DBObjectProxyImpObject>(proxy, copy);
  if (imp == nullptr) delete copy;
  return imp;
}

LT_STATUS DBObjectProxyImpObject::write(LTIOBigEndianWriter& writer, lt_int64 /*headerPosition*/) {
  const LT_STATUS status = writeThroughWriter(m_proxy->getDB(), *m_object, writer);
  if (status != LT_STS_Success) return status;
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
  delete object;
  return status;
}

DBObjectProxyImp* DBObjectProxyImpIndirectStream::clone(DBObjectProxy* proxy) const {
  return mg3New<DBObjectProxyImpIndirectStream>(proxy, m_delegate);
}

LT_STATUS DBObjectProxyImpIndirectStream::getObject(DBObject*& object) {
  object = nullptr;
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
  delete m_type;
  delete m_imp;
}

void DBObjectProxy::setImp(DBObjectProxyImp* imp) {
  LT_ASSERT(!m_imp);
  delete m_imp;
  m_imp = imp;
}

bool DBObjectProxy::equals(DBObjectProxy& other) {
  DBObject* mine = peekObject();
  DBObject* theirs = other.peekObject();
  return mine != nullptr && theirs != nullptr && mine->isSameType(*theirs);
}

LT_STATUS DBObjectProxy::getObject(DBObject*& object, bool withChildren) {
  object = nullptr;
  if (m_imp == nullptr) return LT_STS_MG3_BadState;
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
      if (kid->getParentNode() == nullptr) obj->addChild(kid);  // a repeated load adds nothing
      obj->setOwnsChildren(false);
    }
  }
  object = obj;
  return LT_STS_Success;
}

LT_STATUS DBObjectProxy::write(LTIOBigEndianWriter& writer) {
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

DB::~DB() {
  while (m_proxies.size() != 0) {
    DBObjectProxy* proxy = m_proxies.front();
    m_proxies.popFront();
    delete proxy;
  }
}

bool DB::equals(DB& other) {
  if (m_proxies.size() != other.m_proxies.size()) return false;
  auto mine = m_proxies.begin();
  auto theirs = other.m_proxies.begin();
  for (; mine != m_proxies.end(); ++mine, ++theirs) {
    if (!(*mine)->equals(**theirs)) return false;
  }
  return true;
}

LT_STATUS DB::readObjects(DBObjectProxy* parent, LTIOBigEndianReader& reader, lt_int64 numBytes) {
  LT_ASSERT(numBytes >= -1);
  if (numBytes < -1) return LT_STS_MG3_ReadFailed;
  LTIOStreamInf& s = *reader.getStream();
  lt_int64 end = 0;
  LT_STATUS status = streamEnd(s, end);
  if (status != LT_STS_Success) return status;
  lt_int64 limit = end;
  if (numBytes >= 0) {
    const lt_int64 start = s.tell();
    if (start < 0) return streamFailure(s);
    if (numBytes <= end - start) limit = start + numBytes;
  }
  // One type object takes every header in turn (reading a header sets all
  // its fields); each proxy keeps a clone of its own.
  std::unique_ptr<DBObjectType> type(createObjectType());
  if (type == nullptr) return LT_STS_MG3_OutOfMemory;
  for (;;) {
    const lt_int64 p0 = s.tell();
    if (p0 < 0) return streamFailure(s);
    if (p0 >= limit) return LT_STS_Success;
    lt_int64 length = 0;
    status = type->readHeader(reader, length);
    const lt_int64 p1 = s.tell();
    if (status == LT_STS_Success && p1 < 0) status = streamFailure(s);
    // The body must lie within the range: an all-ones length runs to the
    // end of the stream; any other length is checked before the seek.
    if (status == LT_STS_Success && length != -1 && (length < 0 || p1 > limit || length > limit - p1))
      status = LT_STS_MG3_ReadFailed;
    if (status != LT_STS_Success) return status;
    // An empty object that carries nothing (a run of zero bytes reads as
    // such objects, one every few bytes) is counted, not kept: no proxy, and
    // no seek, as its body is empty.
    if (length == 0 && isEmptyFiller(*type)) {
      ++m_skippedFillers;
      status = skipFillerRun(s, limit);
      if (status != LT_STS_Success) return status;
      continue;
    }
    status = mg3Guard([&] {
      return addStreamObject(parent, *type, reader, p1, length) == nullptr ? LT_STS_MG3_OutOfMemory
                                                                            : LT_STS_Success;
    });
    if (status != LT_STS_Success) return status;
    status = length == -1 ? s.seek(0, LTIO_SEEK_FROM_END) : s.seek(length, LTIO_SEEK_FROM_CURRENT);
    if (status != LT_STS_Success) return status;
    if (length == -1) return LT_STS_Success;
  }
}

LT_STATUS DB::skipFillerRun(LTIOStreamInf& stream, lt_int64 limit) {
  std::array<lt_uint8, 4096> block;
  // A first look of a few bytes, doubled while the run goes on: fillers
  // that are not part of a run (each followed by a packet) cost a short
  // read each, a long run a block at a time.
  std::size_t look = 8;
  for (;;) {
    const lt_int64 position = stream.tell();
    if (position < 0) return streamFailure(stream);
    const auto wanted = static_cast<lt_uint32>(std::min<lt_int64>(limit - position, look));
    look = std::min(look * 2, block.size());
    if (wanted == 0) return LT_STS_Success;
    const lt_uint32 got = stream.read(block.data(), wanted);
    lt_uint64 fillers = 0;
    const std::size_t bytes = fillerRun(block.data(), got, fillers);
    m_skippedFillers += fillers;
    // Back to the first byte that is no whole filler: the run goes on from
    // there while this block held any, else the packet reading does.
    const LT_STATUS status = stream.seek(position + static_cast<lt_int64>(bytes), LTIO_SEEK_FROM_START);
    if (status != LT_STS_Success || bytes == 0) return status;
  }
}

DBObjectProxy* DB::addProxy(DBObjectProxy* parent, DBObjectProxy* proxy) {
  ++m_generation;
  if (parent != nullptr)
    parent->addChild(proxy);
  else
    m_proxies.pushBack(proxy);
  return proxy;
}

DBObjectProxy* DB::addObject(DBObjectProxy* parent, DBObject* object) {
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
    object->setOwnsChildren(false);
    MG3List<MG3TreeNode*>& kids = object->getChildren();
    for (auto it = kids.begin(); it != kids.end(); ++it) {
      DBObjectProxy* kidProxy = addObject(proxy, static_cast<DBObject*>(*it));
      LT_ASSERT(kidProxy);
    }
  }
  return proxy;
}

namespace {

// A new proxy of the type whose implementation `makeImp` makes for it; null
// when memory runs out.
template <class MakeImp>
DBObjectProxy* newProxy(DB& db, const DBObjectType& type, MakeImp makeImp) {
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
    for (auto it = other.m_proxies.begin(); it != other.m_proxies.end(); ++it) {
      auto* proxy = mg3New<DBObjectProxy>(*this, (*it)->getType());
      DBObjectProxyImp* imp = proxy == nullptr || (*it)->getImp() == nullptr ? nullptr : (*it)->getImp()->clone(proxy);
      if (imp == nullptr) {
        delete proxy;
        return LT_STS_MG3_OutOfMemory;
      }
      proxy->setImp(imp);
      addProxy(parent, proxy);
    }
    return LT_STS_Success;
  });
}

LT_STATUS DB::findProxies(const DBObjectType& pattern, MG3List<DBObjectProxy*>& proxies, Predicate predicate) {
  FindAllProxiesVisitorData visitor(pattern, proxies, predicate == nullptr ? typeEquals : predicate);
  for (auto it = m_proxies.begin(); it != m_proxies.end(); ++it) {
    const LT_STATUS status = (*it)->visitTree(visitor);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

LT_STATUS DB::findProxy(const DBObjectType& pattern, DBObjectProxy*& proxy, Predicate predicate) {
  proxy = nullptr;
  MG3List<DBObjectProxy*> found;
  const LT_STATUS status = findProxies(pattern, found, predicate);
  if (status != LT_STS_Success) return status;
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
  if (status != LT_STS_Success || proxy == nullptr) return status;
  return loadObject(*proxy, object, false);
}

LT_STATUS DB::loadAllObjects() {
  for (auto it = m_proxies.begin(); it != m_proxies.end(); ++it) {
    DBObject* object = nullptr;
    const LT_STATUS status = loadObject(**it, object, true);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

bool DB::removeProxy(DBObjectProxy* proxy) {
  ++m_generation;
  for (auto it = m_proxies.begin(); it != m_proxies.end(); ++it) {
    if (*it == proxy) {
      m_proxies.erase(it);
      return true;
    }
  }
  for (auto it = m_proxies.begin(); it != m_proxies.end(); ++it) {
    LT_ASSERT(proxy != *it);
    if ((*it)->removeChild(proxy)) return true;
  }
  return false;
}

lt_int32 DB::getNumObjects() const {
  lt_int32 count = 0;
  for (auto it = m_proxies.begin(); it != m_proxies.end(); ++it) count += (*it)->getNumNodes();
  return count;
}

LT_STATUS DB::write(LTIOBigEndianWriter& writer) {
  const lt_uint32 total = m_proxies.size();
  lt_uint32 count = 0;
  for (auto it = m_proxies.begin(); it != m_proxies.end(); ++it) {
    const LT_STATUS status = (*it)->write(writer);
    if (status != LT_STS_Success) return status;
    if (m_progressDelegate != nullptr)
      m_progressDelegate->setProgressStatus(static_cast<float>(count) / static_cast<float>(total));
    if (m_interruptDelegate != nullptr) {
      const LT_STATUS stop = m_interruptDelegate->getInterruptStatus();
      if (stop != LT_STS_Success) return stop;
    }
    ++count;
  }
  if (m_progressDelegate != nullptr) m_progressDelegate->setProgressStatus(1.0f);
  return LT_STS_Success;
}

}  // namespace Rastrel
