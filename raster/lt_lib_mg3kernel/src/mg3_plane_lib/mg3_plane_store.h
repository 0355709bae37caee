#pragma once
// Plane stores and their clients: the store holds what an image's plane
// index says (an MSP table), and each client reads all coded planes of one
// subblock at a time through a plane reader of its own.
//
// The file-backed store is filled once by an index read and then only read;
// clients of one store can run on different threads, one thread each.
// Client operations throw nothing.

#include <memory>

#include "mg3_plane_reader.h"

namespace Rastrel {

class MG3PlaneStore {
 public:
  explicit MG3PlaneStore(const MG3ImageInfo& info) : m_info(&info) {}
  virtual ~MG3PlaneStore() = default;
  MG3PlaneStore(const MG3PlaneStore&) = delete;
  MG3PlaneStore& operator=(const MG3PlaneStore&) = delete;
  const MG3ImageInfo& getImageInfo() const { return *m_info; }

 protected:
  const MG3ImageInfo* m_info;
};

class MG3PlaneStoreClient {
 public:
  explicit MG3PlaneStoreClient(MG3PlaneStore& store) : m_store(&store), m_info(&store.getImageInfo()) {}
  virtual ~MG3PlaneStoreClient() = default;
  MG3PlaneStoreClient(const MG3PlaneStoreClient&) = delete;
  MG3PlaneStoreClient& operator=(const MG3PlaneStoreClient&) = delete;

  // Whether any subblock from first to last (both included) of the subband
  // has a coded plane; true also when a lookup fails.
  virtual bool hasPlaneData(lt_uint8 subband, lt_uint32 firstSubblock, lt_uint32 lastSubblock) = 0;
  virtual bool getStoreHint() { return false; }
  // Fills `planes` - bands x planes per band entries, entry component x
  // planes per band + plane - with every coded plane of the subblock;
  // entries of planes the file does not hold come back reset (no data).
  virtual LT_STATUS readPlaneData(lt_uint8 subband, lt_uint32 subblock, MG3PlaneData* planes) = 0;

  // The number of entries readPlaneData fills.
  lt_uint32 getNumPlaneEntries() const { return lt_uint32{m_info->getNumBands()} * m_info->getNumPlanes(); }
  const MG3ImageInfo& getImageInfo() const { return *m_info; }

 protected:
  MG3PlaneStore* m_store;
  const MG3ImageInfo* m_info;
};

class MG3FilePlaneStore : public MG3PlaneStore, public MG3MSPRecorder {
 public:
  static constexpr lt_int32 kModelFull = 2;
  static constexpr lt_int32 kModelPartial = 3;
  static constexpr lt_int32 kModelDefault = 4;

  MG3FilePlaneStore(const MG3ImageInfo& info, lt_int32 memoryModel);
  ~MG3FilePlaneStore() override;

  // Makes the table of the memory model (2015 for a model other than full
  // and partial) and reads the index into it through the reader.
  LT_STATUS initialize(MG3FilePlaneReader& reader);
  // Records the first coded plane of each subblock (later planes of the
  // subblock are passed over); 2012 when the table cannot record it.
  LT_STATUS addMSP(const MG3PlaneDesc& desc, const MG3MSPEntry& entry) override;
  LT_STATUS hasMSP(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found);
  LT_STATUS readPlaneData(const MG3PlaneDesc& target, MG3FilePlaneReader& reader, bool& found, MG3PlaneData* planes);

  lt_int32 getMemoryModel() const { return m_memoryModel; }
  MG3MSPTable* getMSPTable() const { return m_table.get(); }

 private:
  std::unique_ptr<MG3MSPTable> m_table;
  lt_uint8 m_numSubbands;
  lt_uint16 m_numBands;
  lt_uint8 m_planesPerBand;
  std::unique_ptr<lt_uint32[]> m_subblocksPerSubband;
  bool m_hasLast = false;
  MG3PlaneDesc m_lastMSPAdded;
  lt_int32 m_memoryModel;
};

class MG3FilePlaneStoreClient : public MG3PlaneStoreClient {
 public:
  // Takes the reader (and with it the reader's stream).
  MG3FilePlaneStoreClient(MG3FilePlaneStore& store, MG3FilePlaneReader* reader);
  ~MG3FilePlaneStoreClient() override = default;

  bool hasPlaneData(lt_uint8 subband, lt_uint32 firstSubblock, lt_uint32 lastSubblock) override;
  // Opens the client's stream for the call when it is not open.
  LT_STATUS readPlaneData(lt_uint8 subband, lt_uint32 subblock, MG3PlaneData* planes) override;
  LT_STATUS openStream() { return m_reader->openStream(); }
  LT_STATUS closeStream() { return m_reader->closeStream(); }
  MG3FilePlaneReader& getReader() const { return *m_reader; }

 private:
  template <class Step>
  LT_STATUS withOpenStream(Step&& step);

  MG3FilePlaneStore* m_fileStore;
  std::unique_ptr<MG3FilePlaneReader> m_reader;
};

}  // namespace Rastrel
