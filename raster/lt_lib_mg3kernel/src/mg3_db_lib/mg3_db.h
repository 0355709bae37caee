#pragma once
// The generic object database the packet database is built on: objects and
// their type descriptors, records that list the objects read from a stream
// at a few bytes each, proxies that stand for an object and load it on
// first demand, and the body readers and writers the concrete database
// supplies through its factories.

#include <cstddef>
#include <deque>
#include <memory>
#include <unordered_map>

#include "lti_io_big_endian.h"
#include "lti_io_stream.h"
#include "mg3_list.h"
#include "mg3_tree_node.h"

namespace Rastrel {

class DB;
class DBObjectProxy;

// The type of a database object, also the pattern objects are looked up by.
class DBObjectType {
 public:
  virtual ~DBObjectType() = default;
  // A new copy owned by the caller, or null when memory runs out.
  virtual DBObjectType* clone() const = 0;
  virtual bool equals(const DBObjectType& other) const = 0;
  virtual LT_STATUS readHeader(LTIOBigEndianReader& reader, lt_int64& dataLength) = 0;
  virtual LT_STATUS writeLength(LTIOBigEndianWriter& writer, lt_int64 lengthPosition, lt_int64 dataLength) = 0;
  virtual LT_STATUS writeHeader(LTIOBigEndianWriter& writer, lt_int64& lengthPosition) = 0;

 protected:
  DBObjectType() = default;
  DBObjectType(const DBObjectType&) = default;
  DBObjectType& operator=(const DBObjectType&) = default;
};

class DBObject : public MG3TreeNode {
 public:
  // Keeps a clone of the type; throws LTUtilException(8) when none can be made.
  explicit DBObject(const DBObjectType& type);
  ~DBObject() override;
  virtual bool isSameType(const DBObject& other) const { return m_type->equals(*other.m_type); }
  virtual DBObject* clone() const = 0;
  virtual bool hasChildObjects() const = 0;
  const DBObjectType& getType() const { return *m_type; }

 private:
  DBObjectType* m_type;
};

class DBObjectReader {
 public:
  explicit DBObjectReader(DBObject& object) : m_object(&object) {}
  virtual ~DBObjectReader() = default;
  // Reads the body from the reader's position; dataLength -1 runs to the
  // end of the stream.
  virtual LT_STATUS read(LTIOBigEndianReader& reader, lt_int64 dataLength) = 0;

 protected:
  DBObject* m_object;
};

class DBObjectWriter {
 public:
  explicit DBObjectWriter(const DBObject& object) : m_object(&object) {}
  virtual ~DBObjectWriter() = default;
  virtual LT_STATUS write(LTIOBigEndianWriter& writer) = 0;

 protected:
  const DBObject* m_object;
};

// How a proxy gets at its object.
class DBObjectProxyImp {
 public:
  explicit DBObjectProxyImp(DBObjectProxy* proxy) : m_proxy(proxy) {}
  virtual ~DBObjectProxyImp() = default;
  virtual DBObjectProxyImp* clone(DBObjectProxy* proxy) const = 0;
  // A new object owned by the caller.
  virtual LT_STATUS getObject(DBObject*& object) = 0;
  virtual DBObject* peekObject() { return nullptr; }
  virtual LT_STATUS write(LTIOBigEndianWriter& writer, lt_int64 headerPosition) = 0;

 protected:
  DBObjectProxy* m_proxy;
};

// The body lies in a stream: offset and length (-1: to the end).
class DBObjectProxyImpStream : public DBObjectProxyImp {
 public:
  DBObjectProxyImpStream(DBObjectProxy* proxy, LTIOStreamInf* stream, lt_int64 offset, lt_int64 length)
      : DBObjectProxyImp(proxy), m_stream(stream), m_offset(offset), m_length(length) {}
  DBObjectProxyImp* clone(DBObjectProxy* proxy) const override;
  LT_STATUS getObject(DBObject*& object) override;
  LT_STATUS write(LTIOBigEndianWriter& writer, lt_int64 headerPosition) override;

 private:
  LTIOStreamInf* m_stream;
  lt_int64 m_offset;
  lt_int64 m_length;
};

// The object is in memory and owned here.
class DBObjectProxyImpObject : public DBObjectProxyImp {
 public:
  DBObjectProxyImpObject(DBObjectProxy* proxy, DBObject* object);
  ~DBObjectProxyImpObject() override { delete m_object; }
  DBObjectProxyImp* clone(DBObjectProxy* proxy) const override;
  LT_STATUS getObject(DBObject*& object) override {
    object = m_object;
    return LT_STS_Success;
  }
  DBObject* peekObject() override { return m_object; }
  LT_STATUS write(LTIOBigEndianWriter& writer, lt_int64 headerPosition) override;

 private:
  DBObject* m_object;
};

// Hands out a new object of a type on demand (the caller owns it).
class DBIndirectObjectSource {
 public:
  virtual ~DBIndirectObjectSource() = default;
  virtual LT_STATUS getObject(const DBObjectType& type, DBObject*& object) = 0;
};

// Writes an object's body bytes into a stream on demand.
class DBIndirectStreamDelegate {
 public:
  virtual ~DBIndirectStreamDelegate() = default;
  virtual LT_STATUS writeObject(LTIOStreamInf& stream) = 0;
};

// The object comes from a source, asked afresh each time.
class DBObjectProxyImpIndirectObject : public DBObjectProxyImp {
 public:
  DBObjectProxyImpIndirectObject(DBObjectProxy* proxy, std::shared_ptr<DBIndirectObjectSource> source)
      : DBObjectProxyImp(proxy), m_source(std::move(source)) {}
  DBObjectProxyImp* clone(DBObjectProxy* proxy) const override;
  LT_STATUS getObject(DBObject*& object) override;
  LT_STATUS write(LTIOBigEndianWriter& writer, lt_int64 headerPosition) override;

 private:
  std::shared_ptr<DBIndirectObjectSource> m_source;
};

// The body's bytes come from a delegate; the object is read from them.
class DBObjectProxyImpIndirectStream : public DBObjectProxyImp {
 public:
  DBObjectProxyImpIndirectStream(DBObjectProxy* proxy, std::shared_ptr<DBIndirectStreamDelegate> delegate)
      : DBObjectProxyImp(proxy), m_delegate(std::move(delegate)) {}
  DBObjectProxyImp* clone(DBObjectProxy* proxy) const override;
  LT_STATUS getObject(DBObject*& object) override;
  LT_STATUS write(LTIOBigEndianWriter& writer, lt_int64 headerPosition) override;

 private:
  std::shared_ptr<DBIndirectStreamDelegate> m_delegate;
};

class DBObjectProxy : public MG3TreeNode {
 public:
  // Keeps a clone of the type; throws LTUtilException(8) when none can be made.
  DBObjectProxy(DB& db, const DBObjectType& type);
  // A proxy deleted while it is in its database's tree leaves the tree (and
  // a top-level one its entry), as removeProxy would take it out.
  ~DBObjectProxy() override;
  virtual bool equals(DBObjectProxy& other);
  // The object, loaded on first demand and then kept; owned by the proxy.
  virtual LT_STATUS getObject(DBObject*& object, bool withChildren);
  DBObject* peekObject() { return m_imp == nullptr ? nullptr : m_imp->peekObject(); }
  const DBObjectType& getType() const { return *m_type; }
  DB& getDB() const { return *m_db; }
  // Once, right after construction; takes the implementation.
  void setImp(DBObjectProxyImp* imp);
  DBObjectProxyImp* getImp() const { return m_imp; }
  // The whole object: header, body, patched length.
  LT_STATUS write(LTIOBigEndianWriter& writer);

 private:
  friend class DB;
  static constexpr std::size_t kNoEntry = ~std::size_t{0};

  DB* m_db;
  DBObjectType* m_type;
  DBObjectProxyImp* m_imp = nullptr;
  // The database's top-level entry this proxy stands for; kNoEntry for a
  // child proxy or one outside the tree.
  std::size_t m_entry = kNoEntry;
};

// One top-level object of a database, in file order. An object read from
// the stream is kept as this record (where its header lies, its body's
// length and its type's fields: 32 bytes) and gets a proxy only when
// somebody asks for one; an object added in memory has its proxy from the
// start.
struct DBRecord {
  lt_int64 headerOffset = 0;
  lt_int64 length = 0;  // the body's; -1 runs to the end of the stream
  // The type's header fields, in place of a type object: what the concrete
  // database needs to make the type again.
  lt_uint32 words[3] = {0, 0, 0};
  lt_uint8 bytes[3] = {0, 0, 0};
  // The header's length (1 to 127) for an object read from the stream, 0
  // for one added in memory; kHasProxy when the entry has a proxy; kRemoved.
  lt_uint8 state = 0;

  static constexpr lt_uint8 kHasProxy = 0x80;
  static constexpr lt_uint8 kRemoved = 0xFF;
  static constexpr lt_uint8 kLongestHeader = 0x7F;
  bool isRemoved() const { return state == kRemoved; }
  bool hasProxy() const { return (state & kHasProxy) != 0 && !isRemoved(); }
  lt_int64 headerLength() const { return state & kLongestHeader; }
  lt_int64 bodyOffset() const { return headerOffset + headerLength(); }
};

class DB {
 public:
  class ProgressDelegate {
   public:
    virtual ~ProgressDelegate() = default;
    virtual LT_STATUS setProgressStatus(float fraction) = 0;
  };
  class InterruptDelegate {
   public:
    virtual ~InterruptDelegate() = default;
    virtual LT_STATUS getInterruptStatus() = 0;
  };
  using Predicate = bool (*)(const DBObjectType& pattern, const DBObjectType& type);

  DB() = default;
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  virtual ~DB();
  virtual bool equals(DB& other);
  virtual LT_STATUS read(LTIOBigEndianReader& reader) { return readObjects(nullptr, reader, -1); }
  virtual LT_STATUS write(LTIOBigEndianWriter& writer);
  // Factories; each returns a new object owned by the caller, or null.
  virtual DBObjectType* createObjectType() = 0;
  virtual DBObject* createObject(const DBObjectType& type) = 0;
  virtual DBObjectReader* createReader(DBObject& object) = 0;
  virtual DBObjectWriter* createWriter(const DBObject& object) = 0;

  // A type read from a header into a record's fields, so that the object can be
  // listed without a proxy: false (the default) when this database keeps
  // no records, and its objects get proxies as they are read.
  virtual bool packType(const DBObjectType& /*type*/, DBRecord& /*record*/) const { return false; }
  // The type of a record again, into a type this database created.
  virtual void unpackType(const DBRecord& /*record*/, DBObjectType& /*type*/) const {}

  LT_STATUS initialize() { return LT_STS_Success; }
  // Lists the objects of the next numBytes bytes (-1: to the end of the
  // stream) below the parent, reading only their headers. Top-level objects
  // are kept as records where the database packs their types.
  LT_STATUS readObjects(DBObjectProxy* parent, LTIOBigEndianReader& reader, lt_int64 numBytes);
  DBObjectProxy* addProxy(DBObjectProxy* parent, DBObjectProxy* proxy);
  // Takes the object; null when memory runs out (the object is then deleted).
  DBObjectProxy* addObject(DBObjectProxy* parent, DBObject* object);
  DBObjectProxy* addStreamObject(DBObjectProxy* parent, const DBObjectType& type, LTIOBigEndianReader& reader,
                                 lt_int64 offset, lt_int64 length);
  DBObjectProxy* addIndirectObject(DBObjectProxy* parent, const DBObjectType& type,
                                   std::shared_ptr<DBIndirectObjectSource> source);
  DBObjectProxy* addIndirectStreamObject(DBObjectProxy* parent, const DBObjectType& type,
                                         std::shared_ptr<DBIndirectStreamDelegate> delegate);
  LT_STATUS copyProxies(DBObjectProxy* parent, DB& other);
  LT_STATUS findProxies(const DBObjectType& pattern, MG3List<DBObjectProxy*>& proxies, Predicate predicate);
  // The single match, or null when there are none or several.
  LT_STATUS findProxy(const DBObjectType& pattern, DBObjectProxy*& proxy, Predicate predicate);
  LT_STATUS loadObject(DBObjectProxy& proxy, DBObject*& object, bool withChildren);
  LT_STATUS findObject(const DBObjectType& pattern, DBObject*& object, Predicate predicate = nullptr);
  LT_STATUS loadAllObjects();
  bool removeProxy(DBObjectProxy* proxy);
  lt_int32 getNumObjects() const;
  // Every top-level proxy, in order; records get their proxies first (which
  // costs a proxy per object: lookups make only the proxies they load).
  MG3List<DBObjectProxy*>& getProxies();

  // The top-level objects, records and proxies, in order (removed ones
  // included, flagged in their records).
  std::size_t getNumEntries() const { return m_entries.size(); }
  const DBRecord& getEntryRecord(std::size_t index) const { return m_entries[index]; }
  const std::deque<DBRecord>& getEntries() const { return m_entries; }
  // The entry's proxy when it has one, else null.
  DBObjectProxy* peekEntryProxy(std::size_t index) const;
  // The entry's proxy, made and kept on first demand; null for a removed
  // entry or when memory runs out.
  DBObjectProxy* getEntryProxy(std::size_t index);
  // Whether a top-level proxy has child proxies (a walk over the entries
  // alone would miss them). The database counts the proxies below its
  // top-level proxies as subtrees enter its tree (addProxy) and leave it
  // (removeProxy, or a proxy in the tree deleted), so this costs no walk.
  bool hasProxyWithChildren() const { return m_childProxies != 0; }

  // The stream the records' bodies lie in; null while there are no records.
  LTIOStreamInf* getRecordStream() const { return m_recordStream; }
  // What lookups have looked at so far: entries, places in an index and
  // proxies, one count each. A lookup costs what it may match (or, for a
  // pattern no index serves, the entries), never what was made before it.
  // Making an index, a pass over the entries once, is not counted here.
  lt_uint64 getLookupVisits() const { return m_lookupVisits; }

  // Counts the proxies added and removed: an index of the entries made at
  // one count holds while it is unchanged.
  lt_uint64 getGeneration() const { return m_generation; }
  void setProgressDelegate(ProgressDelegate* delegate) { m_progressDelegate = delegate; }
  void setInterruptDelegate(InterruptDelegate* delegate) { m_interruptDelegate = delegate; }

 protected:
  void countLookupVisits(lt_uint64 count) { m_lookupVisits += count; }

 private:
  friend class DBObjectProxy;
  // Whether the proxy is one of this database's top-level proxies.
  bool isEntryProxy(const DBObjectProxy& proxy) const;
  // Whether the proxy lies in this database's tree: at the top or below a
  // top-level proxy.
  bool isInTree(const DBObjectProxy& proxy) const;
  // Takes a proxy of the tree out: a top-level one leaves its entry, a
  // child its parent; the child proxies that leave with it are counted off.
  void takeOutOfTree(DBObjectProxy& proxy);
  // Counts off the child proxies of a subtree taken out of the database.
  void forgetChildProxies(lt_uint64 count);
  // A new proxy for a record (the caller owns it), or null.
  DBObjectProxy* makeRecordProxy(const DBRecord& record, LTIOStreamInf& stream);
  // Runs `use` on the entry's proxy, or on a proxy made for the call alone.
  template <class Use>
  LT_STATUS withEntryProxy(std::size_t index, Use&& use);
  // The headers up to `limit`, read through `headers`; bodies lie in the
  // stream of `reader`.
  LT_STATUS readHeaders(DBObjectProxy* parent, LTIOBigEndianReader& reader, LTIOBigEndianReader& headers,
                        lt_int64 limit, DBObjectType& type);
  // Appends a record of an object read from `stream`; false when it cannot
  // be kept as one (then it gets a proxy).
  bool addRecord(const DBObjectType& type, LTIOStreamInf& stream, lt_int64 headerOffset, lt_int64 bodyOffset,
                 lt_int64 length);

  std::deque<DBRecord> m_entries;
  // The proxies of entries that have one, by entry; owned.
  std::unordered_map<std::size_t, DBObjectProxy*> m_entryProxies;
  // The stream the records' bodies lie in.
  LTIOStreamInf* m_recordStream = nullptr;
  // What getProxies hands out, made at generation m_listedGeneration.
  MG3List<DBObjectProxy*> m_proxies;
  bool m_listed = false;
  lt_uint64 m_listedGeneration = 0;
  ProgressDelegate* m_progressDelegate = nullptr;
  InterruptDelegate* m_interruptDelegate = nullptr;
  lt_uint64 m_generation = 0;
  // The proxies below top-level proxies, however deep.
  lt_uint64 m_childProxies = 0;
  lt_uint64 m_lookupVisits = 0;
};

// The status to report when a stream position or seek failed: the stream's
// last error, never 0.
LT_STATUS streamFailure(LTIOStreamInf& stream);
// The stream's end position; its position is restored.
LT_STATUS streamEnd(LTIOStreamInf& stream, lt_int64& end);

}  // namespace Rastrel
