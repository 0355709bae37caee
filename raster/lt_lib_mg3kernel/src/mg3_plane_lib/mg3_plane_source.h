#pragma once
// Plane sources: the coded planes of one generation-3 image. A source finds
// the image's planeset packet, settles the memory model (which kind of MSP
// table), builds the plane store from the plane index and hands out
// plane-store clients, each with a plane reader and a stream of its own.
//
// Nothing throws out of initialize or createStoreClient: exhausted memory
// becomes 2012, resp. no client.

#include <memory>

#include "mg3_image_source.h"
#include "mg3_plane_store.h"

namespace Rastrel {

class MG3PlaneSource {
 public:
  explicit MG3PlaneSource(MG3ImageSource* imageSource) : m_imageSource(imageSource) {}
  virtual ~MG3PlaneSource();
  MG3PlaneSource(const MG3PlaneSource&) = delete;
  MG3PlaneSource& operator=(const MG3PlaneSource&) = delete;

  // Finds the planeset packet (2010 without one) and copies the image
  // information with the planeset's subblock order and layout.
  virtual LT_STATUS initialize();
  // A new client owned by the caller, or null.
  virtual MG3PlaneStoreClient* createStoreClient() = 0;

  const MG3ImageInfo* getImageInfo() const;
  MG3ImageSource* getImageSource() const { return m_imageSource; }
  MG3Container* getContainer() const { return m_imageSource->getContainer(); }
  const MG3PlanesetPacket* getPlanesetPacket() const;
  MG3PlaneStore* getPlaneStore() const;
  MG3Version getVersion() const { return m_imageSource->getVersion(); }

 protected:
  MG3ImageSource* m_imageSource;
  MG3PlaneStore* m_planeStore = nullptr;
  MG3ImageInfo* m_imageInfo = nullptr;
  const MG3PlanesetPacket* m_planesetPacket = nullptr;
};

class MG3FileSimplePlaneSource : public MG3PlaneSource {
 public:
  static constexpr lt_int64 kPartialThreshold = lt_int64{1} << 28;

  // Memory model 2 full, 3 partial, 4 default (chosen by the estimate).
  MG3FileSimplePlaneSource(MG3FileSimpleImageSource* imageSource, lt_int32 memoryModel);
  ~MG3FileSimplePlaneSource() override;

  // Once (2010 on a second call); the image source initialised before.
  LT_STATUS initialize() override;
  MG3PlaneStoreClient* createStoreClient() override;

  MG3FilePlaneStore* getFilePlaneStore() const;
  MG3FileSimpleImageSource* getFileImageSource() const { return m_fileImageSource; }
  lt_int64 getFileSize() const { return m_fileImageSource->getFileSize(); }
  // The model in use once initialised (2 or 3), else the one given.
  lt_int32 getMemoryModel() const { return m_memoryModel; }

  // The model a value of LT_MG3_MEMORY_MODEL gives: one beginning with
  // "partial" 3, "full" 2, "default" 4; anything else (or null) `model`.
  static lt_int32 getMemoryModelFromEnvironment(const char* value, lt_int32 model);
  static lt_int32 getMemoryModelFromEnvironment(lt_int32 model);
  // The model the source settles on: the environment's, the default by the
  // estimate, and the partial table only for the pipe order, the data-first
  // layout and planeset version 0.x.
  static lt_int32 chooseMemoryModel(lt_int32 model, const char* environment, const MG3ImageInfo& info,
                                    const MG3PlanesetPacket& planeset);
  // Bytes the image is expected to need: data size x 3.4 / bands + 8 x the
  // plane total (taken in 32 bits), plus 11814; saturating.
  static lt_int64 estimateMemory(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset);
  static LT_STATUS estimateImageMemory(MG3Container& container, lt_uint32 imageID, lt_int64& estimate);

 private:
  LT_STATUS initializeSteps();
  MG3FilePlaneReader* createReader(LTIOStreamInf* stream) const;

  MG3FileSimpleImageSource* m_fileImageSource;
  std::unique_ptr<MG3FilePlaneStore> m_filePlaneStore;
  lt_int32 m_memoryModel;
  bool m_initialized = false;
  bool m_ready = false;  // initialised successfully
};

}  // namespace Rastrel
